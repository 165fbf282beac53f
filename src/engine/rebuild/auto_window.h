#pragma once

#include "project/driver.h"

#include <optional>

namespace korvel::engine {

/// The edges of a driver's time window, from the start of its first measurement.
struct TimeWindowEdges {
    double start_ms = 0.0;
    double stop_ms = 0.0;
};

/// Where the driver's time window opens, 3 ms before the peak of its first measurement, and closes, just before the
/// first reflection or where the response has died away; nothing without a response to find them in.
std::optional<TimeWindowEdges> auto_ir_window(const project::Driver& driver);

} // namespace korvel::engine
