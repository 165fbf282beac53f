#pragma once

#include <cstddef>
#include <cstdint>

namespace korvel::project {

/// Which responses the graphs show.
enum class DisplayMode : std::uint8_t { FirFilters, IirFilters, FirIirFilters, Speakers };

/// The graphs and curves that a project shows. Changing them is not an undo step.
struct ProjectView {
    DisplayMode display_mode = DisplayMode::FirFilters;
    std::size_t smooth_idx = 0;      ///< None, 1/48, 1/24, 1/12, 1/6, 1/3 octave, ERB.
    std::size_t hd_display_mode = 0; ///< Distortion in percent, in relative dB, in absolute dB.
    bool norm_irs = false;
    bool focus_on_sum_ir = false; ///< Every time plot takes the bounds of the summed response.
    bool sync_x_axis = true;
    std::size_t fmt_type_idx = 0; ///< The FIR export format chosen last.
    bool auto_bounds = true;

    bool show_freq = true;
    bool show_thd = false;
    bool show_gd = false;
    bool show_phase = true;
    bool unwrap_phase = false;
    bool time_centered_phase = false; ///< The linear part is removed from the drivers' phase.
    bool show_impulse = true;
    bool show_step = false;
    bool show_etc = false;

    bool show_room_modes = false;
    bool show_boundary_interference = false;
    bool show_schroeder = false;
    bool show_rfz = false;

    bool show_sum = true;
    bool show_listening_window = true;
    bool show_predicted_in_room = true;
    bool show_di = true;
    bool show_early_reflections = false;
    bool show_sound_power = false;
    bool show_early_reflections_di = false;
    bool show_pir_revised = false;
    bool show_early_pir_revised = false;
    bool show_sound_power_revised = false;
    bool show_er_bounces = false;

    bool operator==(const ProjectView&) const = default;
};

/// The analysis behind a spectrogram: constant-Q, short-time Fourier, cumulative spectral decay or burst decay.
enum class TransformMode : std::uint8_t { Cqt, Stft, Csd, BurstDecay };

/// The window of a short-time Fourier frame.
enum class WindowType : std::uint8_t { Rectangular, Hann, Hamming, BlackmanHarris, Tukey, Gaussian };

/// What a waterfall draws.
enum class WfDisplay : std::uint8_t { SurfaceSlices, Surface, Slices };

/// What a spectrogram computes. Unlike its display settings, these take part in undo.
struct SpectrogramAnalysis {
    TransformMode transform_mode = TransformMode::Cqt;
    std::size_t cqt_preset_idx = 2;
    std::size_t stft_preset_idx = 6;
    WindowType window_type = WindowType::Gaussian;
    std::size_t spec_smooth_idx = 0;
    double freq_min_hz = 10.0;
    double freq_max_hz = 24000.0;
    double csd_rise_ms = 1.0;
    std::size_t burst_bw_idx = 1;
    std::size_t burst_max_periods = 30;
    std::size_t burst_pts_per_period = 24;
    std::size_t burst_freq_ppo = 48;
    bool crop_cqt_auto = true;
    double crop_cqt_start_ms = 0.0;
    double crop_cqt_end_ms = 0.0;
    bool crop_stft_auto = true;
    double crop_stft_start_ms = 0.0;
    double crop_stft_end_ms = 0.0;
    bool crop_csd_auto = true;
    double crop_csd_start_ms = 0.0;
    double crop_csd_end_ms = 0.0;
    bool burst_periods_auto = true;

    bool operator==(const SpectrogramAnalysis&) const = default;
};

/// The spectrogram window, as a project reopens it.
struct SpectrogramSettings : SpectrogramAnalysis {
    bool normalize_per_band = false;
    bool show_group_delay = true;
    bool view_3d = false;
    WfDisplay wf_display = WfDisplay::SurfaceSlices;
    std::size_t wf_slices = 100;
    bool swap_axes = false;
    double display_min_db = -30.0;
    double display_max_db = 0.0;

    bool operator==(const SpectrogramSettings&) const = default;
};

/// What 0 dB stands for in a sonogram.
enum class SonogramNormalization : std::uint8_t {
    GlobalMax,            ///< The strongest level up to 20 kHz, at any angle.
    NormalizeTo0deg,      ///< The strongest level at 0°.
    NormalizeToOnAxis,    ///< At each frequency, its level at 0°.
    NormalizeToAvgOnAxis, ///< At each frequency, its average from -10° to +10°.
};

/// A tab of the directivity window.
enum class DirectivityTab : std::uint8_t { Sonogram, OverlayPlot };

/// The directivity window, as a project reopens it.
struct DirectivitySonogramSettings {
    double sonogram_display_min_db = -30.0;
    double sonogram_display_max_db = 0.0;
    SonogramNormalization sonogram_normalization = SonogramNormalization::GlobalMax;
    DirectivityTab active_tab = DirectivityTab::Sonogram;
    double freq_min_hz = 10.0;
    double freq_max_hz = 24000.0;
    double sonogram_angle_limit_deg = 180.0;
    std::int32_t overlay_h_min_angle = 0;
    std::int32_t overlay_h_max_angle = 180;
    std::int32_t overlay_v_min_angle = 0;
    std::int32_t overlay_v_max_angle = 180;
    double overlay_h_freq_min_hz = 10.0;
    double overlay_h_freq_max_hz = 24000.0;
    double overlay_v_freq_min_hz = 10.0;
    double overlay_v_freq_max_hz = 24000.0;
    bool overlay_normalize_h = false;
    bool overlay_normalize_v = false;
    bool overlay_auto_y_h = true;
    bool overlay_auto_y_v = true;

    bool operator==(const DirectivitySonogramSettings&) const = default;
};

} // namespace korvel::project
