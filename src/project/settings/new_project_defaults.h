#pragma once

#include "project/limits.h"
#include "project/view_settings.h"

#include <cstddef>
#include <cstdint>

namespace korvel::project {

/// The graphs that a new project shows.
struct DefaultVisibility {
    bool default_show_frequency = true;
    bool default_show_thd = false;
    bool default_show_group_delay = false;
    bool default_show_phase = false;
    bool default_show_impulse = true;
    bool default_show_step = false;
    bool default_show_etc = false;

    bool operator==(const DefaultVisibility&) const = default;
};

/// The curves that a new project lays over its drivers' responses.
struct DefaultOverlays {
    bool default_show_sum = true;
    bool default_show_listening_window = true;
    bool default_show_predicted_in_room = true;
    bool default_show_di = true;
    bool default_show_early_reflections = false;
    bool default_show_sound_power = false;
    bool default_show_early_reflections_di = false;
    bool default_show_pir_revised = false;
    bool default_show_early_pir_revised = false;
    bool default_show_sound_power_revised = false;
    bool default_show_er_bounces = false;

    bool operator==(const DefaultOverlays&) const = default;
};

/// What new projects and new drivers start with. Changing it never touches the open project.
struct NewProjectDefaults : DefaultVisibility, DefaultOverlays {
    std::size_t default_fs_idx = 1; ///< 48 kHz.
    std::uint32_t default_n_taps = INIT_TAPS;
    std::uint32_t default_global_n_taps = INIT_TAPS;
    std::size_t default_smoothing_idx = 0;
    DisplayMode default_display_mode = DisplayMode::Speakers;
    bool default_unwrap_phase = false;
    bool default_time_centered_phase = false;
    bool default_sync_x_axis = true;

    bool operator==(const NewProjectDefaults&) const = default;
};

} // namespace korvel::project
