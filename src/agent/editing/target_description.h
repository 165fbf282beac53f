#pragma once

#include "agent/tools/change.h"
#include "app/filters/target_rules.h"

/// Target curves as the assistant reads them.
namespace korvel::agent {

/// Whose target it is and, for a phase target, who follows it.
std::string target_label(project::Project& project, app::TargetCurveWindowKind target);

/// target_label() for the assistant and for the user.
ChangeText target_change_label(project::Project& project, app::TargetCurveWindowKind target);

/// The label as a heading, then the points and the filters.
std::string describe_target(project::Project& project, app::TargetCurveWindowKind target);

/// The filters on one line.
std::string describe_target_filters(const dsp::TargetCurveConfig& config);

} // namespace korvel::agent
