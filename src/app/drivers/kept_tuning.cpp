#include "app/drivers/kept_tuning.h"

#include "engine/auto_tuning.h"
#include "project/driver_tuning.h"
#include "project/project.h"

namespace korvel::app {

namespace {

Result<std::string> apply_found(project::Project& project, const Result<project::DriverTuning>& found) {
    if (!found)
        return fail(found.error());
    project::apply_driver_tuning(project, *found);
    return found->report;
}

} // namespace

Result<std::string> align_driver_delays(project::Project& project) {
    return apply_found(project, engine::auto_align_drivers(project));
}

Result<std::string> level_driver_gains(project::Project& project) {
    return apply_found(project, engine::auto_level_drivers(project));
}

const KeptTuning aligned_delays{&project::Project::auto_align_delays, align_driver_delays};
const KeptTuning levelled_gains{&project::Project::auto_level, level_driver_gains};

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
