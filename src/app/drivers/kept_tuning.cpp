#include "app/drivers/kept_tuning.h"

#include "app/commit.h"
#include "app/korvel_app.h"
#include "engine/auto_tuning.h"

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

void keep_tuned(KorvelApp& app, const KeptTuning& tuning, bool on, TuningReport report) {
    if (!on) {
        app.project.*tuning.kept = false;
        app.editing.edit_reported = true;
        return;
    }
    prepare_tuning(app.project);
    when_computed(app, [tuning, report = std::move(report)](KorvelApp& now) {
        const Result<std::string> found = start_keeping(now.project, tuning);
        now.editing.edit_reported = true;
        report(now, found);
    });
}

} // namespace korvel::app
