#pragma once

#include "app/parts.h"
#include "project/change.h"

/// What has to follow when a setting changes.
namespace korvel::app {

struct SettingTargets;

/// Reports a change of the filters, from which the commit has the curves computed again with the frame's edits.
void report_filters_changed(const SettingTargets& targets);

/// `report_filters_changed`, and the sonograms sampled again over the new frequency axis.
void recompute_and_resample_sonogram(const SettingTargets& targets);

/// Has every driver computed again from scratch.
void invalidate_driver_responses(const SettingTargets& targets);

/// While the manual FIR delays are hidden they are 0, since a delay that the user cannot see must not act, and the
/// causal alignment is automatic. Returns what that changed.
[[nodiscard]] project::Change enforce_hidden_fir_delays(project::Settings& settings, project::Project& project);

/// Call after the manual FIR delays were shown or hidden.
void manual_fir_delay_switched(const SettingTargets& targets);

} // namespace korvel::app
