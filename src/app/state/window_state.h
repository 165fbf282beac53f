#pragma once

#include "project/limits.h"
#include "project/settings/audio_settings.h"
#include "records/describe.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::app {

/// One flag for each position in the driver list.
using DriverFlags = std::array<bool, project::max_drivers>;

/// Which target-curve windows are open.
struct TargetCurveWindows {
    DriverFlags driver_fir_correction_open{};
    DriverFlags driver_auto_eq_open{};
    DriverFlags driver_phase_open{}; ///< A driver's own, decoupled phase target.
    bool global_fir_correction_open = false;
    bool global_auto_eq_open = false;
    bool global_phase_open = false; ///< The global correction's own, decoupled phase target.
    bool system_phase_open = false; ///< The target that every other phase correction follows.

    bool operator==(const TargetCurveWindows&) const = default;
};

/// What a driver's impulse-response window keeps between runs. Angles are in degrees.
struct DriverIRWindow {
    bool is_open = false;
    std::size_t driver_index = 0;
    std::string ir_name; ///< The text of the name field.
    project::CaptureSettings capture;
    bool export_include_distortion = false;
    bool sync_delay_compensation = true;
    bool selected_axis_is_horizontal = true;           ///< The axis of the next capture or import.
    std::int32_t measurement_angle = 0;                ///< Its angle on that axis.
    std::optional<std::string> pending_txt_name_angle; ///< Read from the name of a text file being imported.
    std::int32_t auto_sweep_min_angle = -90;
    std::int32_t auto_sweep_max_angle = 90;
    std::int32_t auto_sweep_step_deg = 10;

    bool operator==(const DriverIRWindow&) const = default;
};

/// What the bug-report window keeps between runs.
struct BugReportWindow {
    std::string reporter_email;
    bool sending = false;

    bool operator==(const BugReportWindow&) const = default;
};

/// What `settings_tab` holds for each tab of the settings window.
namespace settings_tab {
inline constexpr std::size_t general = 0;
inline constexpr std::size_t graphs = 1;
inline constexpr std::size_t audio = 2;
inline constexpr std::size_t calibration = 3;
inline constexpr std::size_t rotation_table = 5;
inline constexpr std::size_t former_calibration = 6; ///< Found in old state files.
inline constexpr std::size_t assistant = 7;
} // namespace settings_tab

/// Which windows are open, and what they hold.
struct WindowState {
    DriverFlags iir_wins_open{};
    DriverFlags lp_wins_open{};
    DriverFlags hp_wins_open{};
    DriverFlags corr_wins_open{};
    bool global_iir_win_open = false;
    bool global_corr_win_open = false;
    bool auto_eq_win_open = false;
    TargetCurveWindows target_curve_windows;

    /// One for each position in the driver list.
    std::vector<DriverIRWindow> speaker_ir_windows = std::vector<DriverIRWindow>(project::max_drivers);
    /// Windows set aside while the rotation table returns to 0° after their scan.
    std::vector<DriverIRWindow> homing_ir_windows;

    bool about_open = false;
    bool settings_open = false;
    bool room_analysis_open = false; ///< Not stored: a run opens it from the View menu.
    std::size_t settings_tab = 0;
    BugReportWindow bug_report_window;

    bool operator==(const WindowState&) const = default;
};

/// Stores flags as a list, and pads or cuts a stored list of any other length.
records::Codec<DriverFlags> driver_flag_list();

records::Codec<TargetCurveWindows> describe(records::Of<TargetCurveWindows>);
records::Codec<DriverIRWindow> describe(records::Of<DriverIRWindow>);
records::Codec<BugReportWindow> describe(records::Of<BugReportWindow>);

} // namespace korvel::app
