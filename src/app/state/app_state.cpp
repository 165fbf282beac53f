#include "app/state/app_state.h"

#include "base/log.h"
#include "project/tables.h"
#include "records/state_text.h"
#include "records/table.h"

namespace korvel::app {
namespace {

using project::Settings;
using records::field;

/// The root record of the state file. Its project is a placeholder: written as the default, checked, never used.
struct StoredRoot : AppState {
    project::Project project = project::default_project();
};

records::Codec<StoredRoot> describe(records::Of<StoredRoot>) {
    constexpr auto settings = &AppState::settings;
    constexpr auto session = &AppState::session;
    constexpr auto windows = &AppState::windows;
    // clang-format off
    return records::record<StoredRoot>("KorvelApp", {
        field("instances_autorefresh_done", session, &SessionState::instances_autorefresh_done),
        field("assistant_allow_changes", settings, &Settings::assistant_allow_changes),
        field("project", &StoredRoot::project),
        field("settings_tab", windows, &WindowState::settings_tab),
        field("graph_state", &StoredRoot::graph_state),
        field("version", session, &SessionState::version),
        field("enable_clipping_detection", settings, &Settings::enable_clipping_detection),
        field("clipping_threshold_db", settings, &Settings::clipping_threshold_db),
        field("enable_phase_mag_detection", settings, &Settings::enable_phase_mag_detection),
        field("enable_auto_causal_alignment", settings, &Settings::enable_auto_causal_alignment),
        field("show_fir_manual_delay_compensation", settings, &Settings::show_fir_manual_delay_compensation),
        field("always_keep_low_snr_measurements", settings, &Settings::always_keep_low_snr_measurements),
        field("nearfield_boundary_elements", settings, &Settings::nearfield_boundary_elements),
        field("cache_limit_gb", settings, &Settings::cache_limit_gb),
        field("enable_gd_phase_truncation", settings, &Settings::enable_gd_phase_truncation),
        field("threshold_gd_speakers_db", settings, &Settings::threshold_gd_speakers_db),
        field("threshold_ph_speakers_db", settings, &Settings::threshold_ph_speakers_db),
        field("threshold_thd_speakers_db", settings, &Settings::threshold_thd_speakers_db),
        field("threshold_gd_iir_db", settings, &Settings::threshold_gd_iir_db),
        field("threshold_ph_iir_db", settings, &Settings::threshold_ph_iir_db),
        field("threshold_gd_fir_db", settings, &Settings::threshold_gd_fir_db),
        field("threshold_ph_fir_db", settings, &Settings::threshold_ph_fir_db),
        field("threshold_gd_firiir_db", settings, &Settings::threshold_gd_firiir_db),
        field("threshold_ph_firiir_db", settings, &Settings::threshold_ph_firiir_db),
        field("speakers_mag_range_db", settings, &Settings::speakers_mag_range_db),
        field("filters_mag_lower_bound_db", settings, &Settings::filters_mag_lower_bound_db),
        field("freq_axis_min_hz", settings, &Settings::freq_axis_min_hz),
        field("freq_axis_max_hz", settings, &Settings::freq_axis_max_hz),
        field("sonogram_lower_bound_db", settings, &Settings::sonogram_lower_bound_db),
        field("sonogram_highlight_clipping", settings, &Settings::sonogram_highlight_clipping),
        field("sonogram_default_normalization", settings, &Settings::sonogram_default_normalization),
        field("spectrogram_default_swap_axes", settings, &Settings::spectrogram_default_swap_axes),
        field("spectrogram_resolution", settings, &Settings::spectrogram_resolution),
        field("spectrogram_default_min_db", settings, &Settings::spectrogram_default_min_db),
        field("enable_adaptive_ir_display", settings, &Settings::enable_adaptive_ir_display),
        field("ir_margin_before_ms", settings, &Settings::ir_margin_before_ms),
        field("ir_margin_after_ms", settings, &Settings::ir_margin_after_ms),
        field("show_raw_filter_preview", settings, &Settings::show_raw_filter_preview),
        field("default_fs_idx", settings, &Settings::default_fs_idx),
        field("default_n_taps", settings, &Settings::default_n_taps),
        field("default_global_n_taps", settings, &Settings::default_global_n_taps),
        field("default_smoothing_idx", settings, &Settings::default_smoothing_idx),
        field("default_display_mode", settings, &Settings::default_display_mode),
        field("default_unwrap_phase", settings, &Settings::default_unwrap_phase),
        field("default_time_centered_phase", settings, &Settings::default_time_centered_phase),
        field("default_sync_x_axis", settings, &Settings::default_sync_x_axis),
        field("graph_order", settings, &Settings::graph_order),
        field("default_show_frequency", settings, &Settings::default_show_frequency),
        field("default_show_thd", settings, &Settings::default_show_thd),
        field("default_show_group_delay", settings, &Settings::default_show_group_delay),
        field("default_show_phase", settings, &Settings::default_show_phase),
        field("default_show_impulse", settings, &Settings::default_show_impulse),
        field("default_show_step", settings, &Settings::default_show_step),
        field("default_show_etc", settings, &Settings::default_show_etc),
        field("default_show_sum", settings, &Settings::default_show_sum),
        field("default_show_listening_window", settings, &Settings::default_show_listening_window),
        field("default_show_predicted_in_room", settings, &Settings::default_show_predicted_in_room),
        field("default_show_di", settings, &Settings::default_show_di),
        field("default_show_early_reflections", settings, &Settings::default_show_early_reflections),
        field("default_show_sound_power", settings, &Settings::default_show_sound_power),
        field("default_show_early_reflections_di", settings, &Settings::default_show_early_reflections_di),
        field("default_show_pir_revised", settings, &Settings::default_show_pir_revised),
        field("default_show_early_pir_revised", settings, &Settings::default_show_early_pir_revised),
        field("default_show_sound_power_revised", settings, &Settings::default_show_sound_power_revised),
        field("default_show_er_bounces", settings, &Settings::default_show_er_bounces),
        field("display_horizontal_angle", settings, &Settings::display_horizontal_angle),
        field("display_vertical_angle", settings, &Settings::display_vertical_angle),
        field("display_angle_axis_is_horizontal", settings, &Settings::display_angle_axis_is_horizontal),
        field("iir_wins_open", windows, &WindowState::iir_wins_open).with(driver_flag_list()),
        field("lp_wins_open", windows, &WindowState::lp_wins_open).with(driver_flag_list()),
        field("hp_wins_open", windows, &WindowState::hp_wins_open).with(driver_flag_list()),
        field("corr_wins_open", windows, &WindowState::corr_wins_open).with(driver_flag_list()),
        field("global_iir_win_open", windows, &WindowState::global_iir_win_open),
        field("global_corr_win_open", windows, &WindowState::global_corr_win_open),
        field("auto_eq_win_open", windows, &WindowState::auto_eq_win_open),
        field("target_curve_windows", windows, &WindowState::target_curve_windows),
        field("export_total_ir_normalize", settings, &Settings::export_total_ir_normalize),
        field("project_path", session, &SessionState::project_path),
        field("recent_projects", session, &SessionState::recent_projects),
        field("auto_save_enabled", settings, &Settings::auto_save_enabled),
        field("language", settings, &Settings::language),
        field("about_open", windows, &WindowState::about_open),
        field("settings_open", windows, &WindowState::settings_open),
        field("last_seen_version", session, &SessionState::last_seen_version),
        field("appimage_menu_declined", session, &SessionState::appimage_menu_declined),
        field("audio_settings", settings, &Settings::audio_settings),
        field("speaker_ir_windows", windows, &WindowState::speaker_ir_windows),
        field("homing_ir_windows", windows, &WindowState::homing_ir_windows),
        field("update_later", session, &SessionState::update_later),
        field("dismissed_recoveries", session, &SessionState::dismissed_recoveries),
        field("bug_report_window", windows, &WindowState::bug_report_window),
        field("hfd_version", settings, &Settings::hfd_version),
        field("spectrum_points_idx", settings, &Settings::spectrum_points_idx),
        field("mic_calibrations", settings, &Settings::mic_calibrations),
        field("default_mic_calibration", settings, &Settings::default_mic_calibration),
        field("soundcard_calibrations", settings, &Settings::soundcard_calibrations),
        field("default_soundcard_calibration", settings, &Settings::default_soundcard_calibration),
        field("rotation_table_deenergize_after_scan", settings, &Settings::rotation_table_deenergize_after_scan),
        field("rotation_table_tic_min", settings, &Settings::rotation_table_tic_min),
        field("rotation_table_tic_max", settings, &Settings::rotation_table_tic_max),
        field("rotation_table_serial_controller", settings, &Settings::rotation_table_serial_controller),
        field("rotation_table_spl", settings, &Settings::rotation_table_spl),
        field("rotation_table_comxim", settings, &Settings::rotation_table_comxim),
        field("rotation_table_comxim_wifi", settings, &Settings::rotation_table_comxim_wifi),
        field("rotation_table_comxim_address", settings, &Settings::rotation_table_comxim_address),
        field("update_service_url", settings, &Settings::update_service_url),
        field("update_public_key", settings, &Settings::update_public_key),
        field("bug_report_service_url", settings, &Settings::bug_report_service_url),
        field("support_email", settings, &Settings::support_email),
    });
    // clang-format on
}

} // namespace

Result<std::string> write_korvel_app_state(const AppState& state) {
    return records::to_state_text(StoredRoot{state});
}

Result<AppState> read_korvel_app_state(std::string_view text) {
    auto root = records::from_state_text<StoredRoot>(text);
    if (!root)
        return fail(root.error());
    return AppState(std::move(*root));
}

std::optional<RestoredState> read_app_state_by_sections(std::string_view text,
                                                        std::span<const std::string_view> keep_list) {
    if (keep_list.empty()) {
        auto whole = read_korvel_app_state(text);
        if (whole)
            return RestoredState{.state = std::move(*whole)};
        log::warn("[app.ron] the saved state does not read as a whole ({}): restored field by field", whole.error());
    }

    auto members = records::state_members(text);
    if (!members)
        return std::nullopt;
    if (!keep_list.empty())
        std::erase_if(*members,
                      [&](const records::Member& member) { return !std::ranges::count(keep_list, member.key); });

    auto salvaged = records::salvage_state<StoredRoot>(*members);
    if (!salvaged)
        return std::nullopt;
    return RestoredState{std::move(salvaged->value), std::move(salvaged->dropped_keys)};
}

} // namespace korvel::app
