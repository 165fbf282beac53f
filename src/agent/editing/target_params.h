#pragma once

#include "app/filters/target_rules.h"
#include "base/json.h"

/// The points and the filters of a target curve as the assistant gives them.
namespace korvel::agent {

/// A list of [frequency, value] pairs, rounded to whole hertz and tenths, and sorted.
Result<dsp::Curve> parse_target_points(const Json& list, app::TargetRole role);

/// A list of objects, each a filter of a type that shapes this kind of target, for a target of this project.
Result<std::vector<dsp::IIRFilter>> parse_target_filters(const Json& list, app::TargetRole role,
                                                         const project::Project& project);

} // namespace korvel::agent
