#pragma once

#include "app/state/app_state.h"
#include "app/state/restore.h"
#include "app/state/state_file.h"
#include "base/clock.h"

#include <optional>
#include <utility>

namespace korvel::app {

/// Keeps the state file up to date, without ever waking an application in which nothing changes.
class StateStore {
public:
    /// A change is saved this soon, so that a crash or a kill loses at most this much; the changes that come
    /// meanwhile (a slider's drag) go with it.
    static constexpr Duration interval = std::chrono::seconds(1);
    /// A save that failed is tried again this much later.
    static constexpr Duration retry_interval = std::chrono::seconds(30);

    explicit StateStore(StateFile state_file) : file(std::move(state_file)) {}

    /// The state that this window starts from, as it was read: what differs from it later is this window's change.
    void adopt(const AppState& state);

    /// Saves the state `interval` after it began to differ from the saved one, and again `retry_interval` after a
    /// save that failed. Returns when that will be.
    std::optional<Instant> save_when_due(const AppState& state, Instant now);

    /// Takes into `state` the settings that other windows saved since, keeping this window's unsaved changes.
    /// Returns whether the file's texts changed for this window.
    Result<bool> reload(AppState& state) { return reload_app_state(file, state, saved_); }

    /// Saves it now, or says why it could not: a failure is logged, told to the user once, and tried again later.
    Status save(const AppState& state);

    /// The first failure to save since the last save that succeeded, once, for the user to be told.
    std::optional<std::string> take_failure_to_tell();

    StateFile file;

private:
    std::optional<AppState> saved_;
    std::optional<Instant> due_;
    bool failed_ = false;
    std::optional<std::string> failure_to_tell_;
    bool failure_told_ = false;
};

} // namespace korvel::app
