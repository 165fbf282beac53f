#pragma once

#include "app/filters/value_range.h"
#include "project/change.h"
#include "project/project.h"

/// Gives all drivers one delay compensation, so that their timing relative to each other is kept.
namespace korvel::app {

inline constexpr ValueRange delay_compensation_range_ms{0.0, 10000.0};

/// Compensates the earliest arrival among the drivers' raw impulse responses, and returns what changed: nothing when no
/// driver has one.
[[nodiscard]] project::Change apply_minimum_delay_to_all(project::Project& project);

/// Compensates this delay.
[[nodiscard]] project::Change sync_delay_compensation_to_all(project::Project& project, double delay_ms);

} // namespace korvel::app
