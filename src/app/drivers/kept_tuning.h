#pragma once

#include "app/drivers/driver_edits.h"
#include "app/editing.h"

#include <functional>

/// The tuners that keep the project adjusted after every change while their switch is on: the delays aligned, the
/// gains levelled. Both front ends switch them the same way: off at once, on once the curves are computed.
namespace korvel::app {

/// Aligns the drivers' delays by the phase overlap of their computed responses: the engine's report and the delays
/// changed, or why it could not work.
[[nodiscard]] PhraseResult<Tuned> align_driver_delays(project::Project& project);

/// Levels the drivers' gains so that their sum is flattest: the engine's report and the gains changed, or why it could
/// not work.
[[nodiscard]] PhraseResult<Tuned> level_driver_gains(project::Project& project);

/// A tuner and the project's switch that keeps it running.
struct KeptTuning {
    bool project::Project::*kept;
    Tuner tune;
};

extern const KeptTuning aligned_delays;
extern const KeptTuning levelled_gains;

/// What to report before a tuner runs, so that every curve is brought up to date: some settings change what it
/// measures without reporting a change themselves.
[[nodiscard]] project::Change prepare_tuning();

/// Switches the tuning on and runs its tuner, on curves that are up to date: what it did, or why it could not work.
/// The switch goes on only now, so that the recompute before it does not do the tuner's work unreported.
[[nodiscard]] PhraseResult<Tuned> start_keeping(project::Project& project, const KeptTuning& tuning);

/// What a tuner switched on found, or why it could not work.
using TuningReport = std::function<void(const PhraseResult<Phrase>&)>;

/// Switches the tuning off at once, or on once the engine's jobs have computed the curves off the interface's thread,
/// and then gives its tuner's report to `report`.
void keep_tuned(project::Project& project, Editing& editing, const WhenComputed& when_computed,
                const KeptTuning& tuning, bool on, TuningReport report);

} // namespace korvel::app
