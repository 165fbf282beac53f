#pragma once

#include "engine/totals.h"
#include "project/project.h"

#include <array>
#include <vector>

namespace korvel::engine {

/// Which IIR windows are open.
struct OpenIirWindows {
    std::array<bool, project::max_drivers> iir_wins_open{};
    bool global_iir_win_open = false;
};

/// The Auto EQ targets that are drawn, in dB; empty unless that IIR window is open on its Auto EQ tab.
struct AutoEqTargets {
    std::vector<project::SharedCurve> auto_eq_target_pts; ///< One for each driver.
    project::SharedCurve global_auto_eq_target_pts;
    std::vector<bool> auto_eq_target_flags; ///< Whose target was wanted: each driver's, then the global one.
};

/// Whose targets are wanted now, in the form of `auto_eq_target_flags`.
std::vector<bool> wanted_auto_eq_targets(const project::Project& project, const OpenIirWindows& windows);

/// The targets that are wanted now.
AutoEqTargets update_auto_eq_targets(const project::Project& project, const DriverSums& sums, std::size_t fft_len,
                                     const OpenIirWindows& windows);

/// A driver's target within its band, in dB, at the level of its selected measurement with its gain.
dsp::Curve driver_auto_eq_target(const project::Project& project, std::size_t index, std::size_t fft_len);

/// The global target within its band, in dB, at the level of the raw sum on axis.
dsp::Curve global_auto_eq_target(const project::Project& project, const DriverSums& sums, std::size_t fft_len);

} // namespace korvel::engine
