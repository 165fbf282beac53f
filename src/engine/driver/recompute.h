#pragma once

#include "base/samples.h"
#include "project/driver.h"
#include "project/job_key.h"

#include <cstddef>

namespace korvel::engine {

/// The driver with its filters up to date, with their curves and those of its on-axis and displayed measurements.
///
/// It writes `results()`, and the `curves()` and `distortion()` of the measurements. It ends by marking it computed
/// (`mark_computed()`) and taking `job_key`, which therefore matches until the next edit.
[[nodiscard]] project::Driver recompute_filters(project::Driver driver, const project::RecomputeSettings& settings);

/// The length of the driver's FIR: the project's, or its own.
std::size_t effective_tap_count(const project::Driver& driver, const project::RecomputeSettings& settings);

/// The part of the driver's correction that precedes the IIR stage, through which its Auto EQ sees the response.
Samples auto_eq_input_from_driver(const project::Driver& driver);

} // namespace korvel::engine
