#pragma once

#include <cstddef>

/// Changes to the order of the drivers. Their windows and companions follow; a position past the list does nothing.
namespace korvel::app {

struct KorvelApp;

/// Removes a driver, after stopping its measurement.
void remove_driver(KorvelApp& app, std::size_t index);

/// Exchanges two drivers.
void swap_drivers(KorvelApp& app, std::size_t first, std::size_t second);

/// Moves a driver so that it ends up at position `to`.
void move_driver_to(KorvelApp& app, std::size_t from, std::size_t to);

/// Ends the capture and the scan of the driver at this position.
void stop_driver_measurement(KorvelApp& app, std::size_t index);

} // namespace korvel::app
