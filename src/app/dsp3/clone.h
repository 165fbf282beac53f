#pragma once

#include "base/language.h"
#include "devices/dsp3/link_records.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

/// Copying one module's settings to others of its model: the dialog's choices and the run that writes them.
namespace korvel::app {

using devices::dsp3::Dsp3Device;

/// What one preset of a slave copy keeps of its own.
struct ClonePresetOptions {
    bool volume_lock = false;
    bool source_lock = false;
    dsp3::InputCode input;

    bool operator==(const ClonePresetOptions&) const = default;
};

/// Whether the copies become slaves, and for slaves what each preset locks and plays.
struct CloneOptions {
    bool slave = false;
    std::array<ClonePresetOptions, 3> presets{};

    bool operator==(const CloneOptions&) const = default;
};

/// The options that copy the source as it is: its role, and each preset's input and locks.
CloneOptions clone_options_of(const Dsp3Device& source);

/// The snapshot as the copies get it: a slave with the options' locks and inputs, or a master without locks.
void apply_clone_options(dsp3::SettingsSnapshot& snapshot, const CloneOptions& options);

/// Why a module cannot take the source's settings (another model, firmware too old, locked), or nothing.
std::optional<std::string> clone_target_refusal(const Dsp3Device& source, const Dsp3Device& target);

struct CloneTargetEntry {
    std::string key;
    bool checked = false;
};

/// The Clone device dialog; closed while `source_key` is none.
struct CloneDialogState {
    std::optional<std::string> source_key;
    std::vector<CloneTargetEntry> targets;
    CloneOptions options;
};

/// A module that a run writes to.
struct CloneTarget {
    std::string key;
    std::string label;
};

/// A clone run: the source's settings are read once, then written to each target in turn.
struct CloneRun {
    std::string source_key;
    std::string source_label;
    std::vector<CloneTarget> queue; ///< Still to write, first first.
    std::vector<std::string> done;  ///< Labels of the modules written.
    std::optional<dsp3::SettingsSnapshot> snapshot;
    CloneOptions options;
    bool in_flight = false;
};

/// How the last run ended, for the assistant.
struct CloneOutcome {
    std::vector<std::string> copied;
    std::optional<devices::dsp3::LinkError> error;
    std::string failed_label; ///< The module that the error concerns.
};

struct CloneState {
    CloneDialogState dialog;
    std::optional<CloneRun> run;
    std::optional<CloneOutcome> last_outcome;
};

/// The dialog for the source, with the other open modules of its model, each ticked when it can take the copy.
void open_clone_dialog(CloneState& clone, const Dsp3Device& source, const std::vector<Dsp3Device>& devices);

/// Starts a run to the targets; clears the last outcome.
void start_clone_run(CloneState& clone, const Dsp3Device& source, std::vector<CloneTarget> targets,
                     const CloneOptions& options);

/// The run's next job and the module it is for, when no job of the run is in flight; marks the run in flight.
std::optional<std::pair<std::string, devices::dsp3::Dsp3Job>> next_clone_job(CloneState& clone);

/// The message of a run that ended, as (success, text).
struct CloneMessage {
    bool success = false;
    Phrase text;
};

/// Takes in the end of one of the run's jobs; returns the message when the run ended.
std::optional<CloneMessage> clone_job_done(CloneState& clone, const std::string& key,
                                           const devices::dsp3::JobOutcome& outcome);

/// Takes in a module's disconnection: closes a dialog of that source or drops it from the targets, and stops a run
/// that needed it. Returns whether a run was stopped.
bool clone_module_closed(CloneState& clone, const std::string& key);

/// Ends the run, failing on the module `label`; a post that did not leave ends it too.
void end_clone_run(CloneState& clone, std::string label, devices::dsp3::LinkError error);

} // namespace korvel::app
