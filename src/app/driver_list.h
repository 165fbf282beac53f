#pragma once

#include "app/driver_companion.h"
#include "app/parts.h"
#include "project/change.h"

#include <cstddef>
#include <functional>

/// Changes to the order of the drivers. Their windows and companions follow; a position past the list does nothing.
namespace korvel::app {

struct GraphView;

/// What a change to the drivers reads and changes; the application builds it (`KorvelApp::driver_list`).
struct DriverList {
    project::Project& project;
    WindowState& windows;
    DriverCompanions& companions;
    engine::Engine& engine;
    GraphView& graphs;
    /// Ends the automatic scan of the driver at this position; the table goes home.
    std::function<void(std::size_t)> drop_scan;
};

/// Removes a driver, after stopping its measurement, and returns what changed.
[[nodiscard]] project::Change remove_driver(const DriverList& drivers, std::size_t index);

/// Exchanges two drivers.
[[nodiscard]] project::Change swap_drivers(const DriverList& drivers, std::size_t first, std::size_t second);

/// Moves a driver so that it ends up at position `to`.
[[nodiscard]] project::Change move_driver_to(const DriverList& drivers, std::size_t from, std::size_t to);

/// Ends the capture and the scan of the driver at this position.
void stop_driver_measurement(const DriverList& drivers, std::size_t index);

} // namespace korvel::app
