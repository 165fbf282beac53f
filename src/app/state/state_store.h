#pragma once

#include "app/state/app_state.h"
#include "app/state/state_file.h"
#include "base/clock.h"

#include <optional>
#include <utility>

namespace korvel::app {

/// Keeps the state file up to date, without ever waking an application in which nothing changes.
class StateStore {
public:
    static constexpr Duration interval = std::chrono::seconds(30);

    explicit StateStore(StateFile state_file) : file(std::move(state_file)) {}

    /// Saves the state `interval` after it began to differ from the saved one, and again an interval after a save
    /// that failed. Returns when that will be.
    std::optional<Instant> save_when_due(const AppState& state, Instant now);

    /// Saves it now; a failure is logged.
    void save(const AppState& state);

    StateFile file;

private:
    std::optional<AppState> saved_;
    std::optional<Instant> due_;
};

} // namespace korvel::app
