#include "app/drivers/kept_tuning.h"

#include "engine/auto_tuning.h"
#include "project/project.h"

namespace korvel::app {

const KeptTuning aligned_delays{&project::Project::auto_align_delays, engine::auto_align_drivers};
const KeptTuning levelled_gains{&project::Project::auto_level, engine::auto_level_drivers};

void prepare_tuning(project::Project& project) {
    project.need_update = true;
}

Result<std::string> start_keeping(project::Project& project, const KeptTuning& tuning) {
    project.*tuning.kept = true;
    return tuning.tune(project);
}

void keep_tuned(project::Project& project, Editing& editing, const WhenComputed& when_computed,
                const KeptTuning& tuning, bool on, TuningReport report) {
    if (!on) {
        project.*tuning.kept = false;
        editing.edit_reported = true;
        return;
    }
    prepare_tuning(project);
    when_computed([&project, &editing, tuning, report = std::move(report)] {
        const Result<std::string> found = start_keeping(project, tuning);
        editing.edit_reported = true;
        report(found);
    });
}

} // namespace korvel::app
