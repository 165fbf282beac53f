#include "project/tables.h"
#include "records/table.h"

namespace korvel::project {

using records::field;

// clang-format off
records::Codec<DisplayMode> describe(records::Of<DisplayMode>) {
    return records::enumeration<DisplayMode>("DisplayMode", {"FirFilters", "IirFilters", "FirIirFilters", "Speakers"});
}

records::Codec<TransformMode> describe(records::Of<TransformMode>) {
    return records::enumeration<TransformMode>("TransformMode", {"Cqt", "Stft", "Csd", "BurstDecay"});
}

records::Codec<WindowType> describe(records::Of<WindowType>) {
    return records::enumeration<WindowType>("WindowType", {
        "Rectangular",
        "Hann",
        "Hamming",
        "BlackmanHarris",
        "Tukey",
        "Gaussian",
    });
}

records::Codec<WfDisplay> describe(records::Of<WfDisplay>) {
    return records::enumeration<WfDisplay>("WfDisplay", {"SurfaceSlices", "Surface", "Slices"});
}

records::Codec<SpectrogramSettings> describe(records::Of<SpectrogramSettings>) {
    return records::record<SpectrogramSettings>("SpectrogramSettings", {
        field("transform_mode", &SpectrogramSettings::transform_mode),
        field("cqt_preset_idx", &SpectrogramSettings::cqt_preset_idx),
        field("stft_preset_idx", &SpectrogramSettings::stft_preset_idx),
        field("window_type", &SpectrogramSettings::window_type),
        field("normalize_per_band", &SpectrogramSettings::normalize_per_band).view(),
        field("spec_smooth_idx", &SpectrogramSettings::spec_smooth_idx),
        field("show_group_delay", &SpectrogramSettings::show_group_delay).view(),
        field("view_3d", &SpectrogramSettings::view_3d).view(),
        field("wf_display", &SpectrogramSettings::wf_display).view(),
        field("wf_slices", &SpectrogramSettings::wf_slices).view(),
        field("swap_axes", &SpectrogramSettings::swap_axes).view(),
        field("display_min_db", &SpectrogramSettings::display_min_db).view(),
        field("display_max_db", &SpectrogramSettings::display_max_db).view(),
        field("freq_min_hz", &SpectrogramSettings::freq_min_hz),
        field("freq_max_hz", &SpectrogramSettings::freq_max_hz),
        field("csd_rise_ms", &SpectrogramSettings::csd_rise_ms),
        field("burst_bw_idx", &SpectrogramSettings::burst_bw_idx),
        field("burst_max_periods", &SpectrogramSettings::burst_max_periods),
        field("burst_pts_per_period", &SpectrogramSettings::burst_pts_per_period),
        field("burst_freq_ppo", &SpectrogramSettings::burst_freq_ppo),
        field("crop_cqt_auto", &SpectrogramSettings::crop_cqt_auto),
        field("crop_cqt_start_ms", &SpectrogramSettings::crop_cqt_start_ms),
        field("crop_cqt_end_ms", &SpectrogramSettings::crop_cqt_end_ms),
        field("crop_stft_auto", &SpectrogramSettings::crop_stft_auto),
        field("crop_stft_start_ms", &SpectrogramSettings::crop_stft_start_ms),
        field("crop_stft_end_ms", &SpectrogramSettings::crop_stft_end_ms),
        field("crop_csd_auto", &SpectrogramSettings::crop_csd_auto),
        field("crop_csd_start_ms", &SpectrogramSettings::crop_csd_start_ms),
        field("crop_csd_end_ms", &SpectrogramSettings::crop_csd_end_ms),
        field("burst_periods_auto", &SpectrogramSettings::burst_periods_auto),
    });
}

records::Codec<SonogramNormalization> describe(records::Of<SonogramNormalization>) {
    return records::enumeration<SonogramNormalization>("SonogramNormalization", {
        "GlobalMax",
        "NormalizeTo0deg",
        "NormalizeToOnAxis",
        "NormalizeToAvgOnAxis",
    });
}

records::Codec<DirectivityTab> describe(records::Of<DirectivityTab>) {
    return records::enumeration<DirectivityTab>("DirectivityTab", {"Sonogram", "OverlayPlot"});
}

records::Codec<DirectivitySonogramSettings> describe(records::Of<DirectivitySonogramSettings>) {
    return records::record<DirectivitySonogramSettings>("DirectivitySonogramSettings", {
        field("sonogram_display_min_db", &DirectivitySonogramSettings::sonogram_display_min_db),
        field("sonogram_display_max_db", &DirectivitySonogramSettings::sonogram_display_max_db),
        field("sonogram_normalization", &DirectivitySonogramSettings::sonogram_normalization),
        field("active_tab", &DirectivitySonogramSettings::active_tab),
        field("freq_min_hz", &DirectivitySonogramSettings::freq_min_hz),
        field("freq_max_hz", &DirectivitySonogramSettings::freq_max_hz),
        field("sonogram_angle_limit_deg", &DirectivitySonogramSettings::sonogram_angle_limit_deg),
        field("overlay_h_min_angle", &DirectivitySonogramSettings::overlay_h_min_angle),
        field("overlay_h_max_angle", &DirectivitySonogramSettings::overlay_h_max_angle),
        field("overlay_v_min_angle", &DirectivitySonogramSettings::overlay_v_min_angle),
        field("overlay_v_max_angle", &DirectivitySonogramSettings::overlay_v_max_angle),
        field("overlay_h_freq_min_hz", &DirectivitySonogramSettings::overlay_h_freq_min_hz),
        field("overlay_h_freq_max_hz", &DirectivitySonogramSettings::overlay_h_freq_max_hz),
        field("overlay_v_freq_min_hz", &DirectivitySonogramSettings::overlay_v_freq_min_hz),
        field("overlay_v_freq_max_hz", &DirectivitySonogramSettings::overlay_v_freq_max_hz),
        field("overlay_normalize_h", &DirectivitySonogramSettings::overlay_normalize_h),
        field("overlay_normalize_v", &DirectivitySonogramSettings::overlay_normalize_v),
        field("overlay_auto_y_h", &DirectivitySonogramSettings::overlay_auto_y_h),
        field("overlay_auto_y_v", &DirectivitySonogramSettings::overlay_auto_y_v),
    });
}
// clang-format on

} // namespace korvel::project
