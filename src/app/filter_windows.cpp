#include "app/filter_windows.h"

#include <utility>

namespace korvel::app {

bool& filter_window_flag(WindowState& windows, FilterWindow window) {
    switch (window.kind) {
    case FilterWindowKind::LowPass: return windows.lp_wins_open.at(window.driver);
    case FilterWindowKind::HighPass: return windows.hp_wins_open.at(window.driver);
    case FilterWindowKind::Correction: return windows.corr_wins_open.at(window.driver);
    case FilterWindowKind::Iir: return windows.iir_wins_open.at(window.driver);
    case FilterWindowKind::GlobalIir: return windows.global_iir_win_open;
    case FilterWindowKind::GlobalCorrection: return windows.global_corr_win_open;
    }
    std::unreachable();
}

bool& target_curve_window_flag(TargetCurveWindows& windows, TargetCurveKind kind, std::size_t driver) {
    switch (kind) {
    case TargetCurveKind::GlobalAutoEq: return windows.global_auto_eq_open;
    case TargetCurveKind::DriverAutoEq: return windows.driver_auto_eq_open.at(driver);
    case TargetCurveKind::DriverFirCorrection: return windows.driver_fir_correction_open.at(driver);
    case TargetCurveKind::GlobalFirCorrection: return windows.global_fir_correction_open;
    case TargetCurveKind::SystemPhase: return windows.system_phase_open;
    case TargetCurveKind::DriverPhase: return windows.driver_phase_open.at(driver);
    case TargetCurveKind::GlobalPhase: return windows.global_phase_open;
    }
    std::unreachable();
}

bool open_target_curve_window(TargetCurveWindows& windows, TargetCurveKind kind, std::size_t driver) {
    return !std::exchange(target_curve_window_flag(windows, kind, driver), true);
}

} // namespace korvel::app
