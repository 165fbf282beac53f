#pragma once

#include "app/state/window_state.h"

#include <cstddef>
#include <cstdint>

namespace korvel::app {

/// What a filter window edits.
enum class FilterWindowKind : std::uint8_t { LowPass, HighPass, Correction, Iir, GlobalIir, GlobalCorrection };

/// One filter window.
struct FilterWindow {
    FilterWindowKind kind = FilterWindowKind::LowPass;
    std::size_t driver = 0; ///< 0 for the global kinds.

    bool is_global() const { return kind >= FilterWindowKind::GlobalIir; }
    bool operator==(const FilterWindow&) const = default;
};

/// Whose target a target-curve window edits.
enum class TargetCurveKind : std::uint8_t {
    GlobalAutoEq,
    DriverAutoEq,
    DriverFirCorrection,
    GlobalFirCorrection,
    SystemPhase,
    DriverPhase,
    GlobalPhase,
};

/// The open flag of a filter window.
bool& filter_window_flag(WindowState& windows, FilterWindow window);

/// The open flag of a target-curve window; only the driver kinds look at `driver`.
bool& target_curve_window_flag(TargetCurveWindows& windows, TargetCurveKind kind, std::size_t driver = 0);

/// Opens a target-curve window; false when it was open already.
bool open_target_curve_window(TargetCurveWindows& windows, TargetCurveKind kind, std::size_t driver = 0);

} // namespace korvel::app
