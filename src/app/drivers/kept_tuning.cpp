#include "app/drivers/kept_tuning.h"

#include "engine/auto_tuning.h"
#include "project/driver_tuning.h"
#include "project/project.h"

namespace korvel::app {

namespace {

PhraseResult<Tuned> apply_found(project::Project& project, const PhraseResult<project::DriverTuning>& found) {
    if (!found)
        return fail(found.error());
    const project::Change changed = project::apply_driver_tuning(project, *found);
    return Tuned{found->report, changed};
}

} // namespace

PhraseResult<Tuned> align_driver_delays(project::Project& project) {
    return apply_found(project, engine::auto_align_drivers(project));
}

PhraseResult<Tuned> level_driver_gains(project::Project& project) {
    return apply_found(project, engine::auto_level_drivers(project));
}

const KeptTuning aligned_delays{&project::Project::auto_align_delays, align_driver_delays};
const KeptTuning levelled_gains{&project::Project::auto_level, level_driver_gains};

project::Change prepare_tuning() {
    return project::Change::Filters;
}

PhraseResult<Tuned> start_keeping(project::Project& project, const KeptTuning& tuning) {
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
    editing.changed |= prepare_tuning();
    when_computed([&project, &editing, tuning, report = std::move(report)] {
        const PhraseResult<Tuned> found = start_keeping(project, tuning);
        if (found)
            editing.changed |= found->changed;
        editing.edit_reported = true;
        report(found ? PhraseResult<Phrase>(found->report) : fail(found.error()));
    });
}

} // namespace korvel::app
