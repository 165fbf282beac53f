#include "project/tables.h"
#include "records/table.h"

namespace korvel::project {

using records::field;

// clang-format off
records::Codec<DeviceModel> describe(records::Of<DeviceModel>) {
    return records::enumeration<DeviceModel>("DeviceModel", {
        "FA122",
        "FA123",
        "FA251",
        "FA252",
        "FA253",
        "FA501",
        "FA502",
        "FA503",
    });
}

records::Codec<FirPosition> describe(records::Of<FirPosition>) {
    return records::enumeration<FirPosition>("FirPosition", {"Input", "Output"});
}

records::Codec<ProjectMode> describe(records::Of<ProjectMode>) {
    return records::variant("ProjectMode",
        records::unit_case<LoudspeakerDesign>("LoudspeakerDesign"),
        records::unit_case<RoomCalibration>("RoomCalibration"),
        records::record_case<HypexFusionAmp>("HypexFusionAmp", {
            field("model", &HypexFusionAmp::model).required(),
            field("fir_position", &HypexFusionAmp::fir_position).required(),
        }));
}

records::Codec<RoomAverage> describe(records::Of<RoomAverage>) {
    return records::enumeration<RoomAverage>("RoomAverage", {"Power", "Aligned"});
}

records::Codec<IirQPlatform> describe(records::Of<IirQPlatform>) {
    return records::enumeration<IirQPlatform>("IirQPlatform", {
        "Cookbook",
        "BehringerDcx2496",
        "CamillaDsp",
        "HypexFilterDesign",
        "RePhase",
        "Rew",
        "SigmaStudio",
        "SigmaStudioClassic",
        "PeakQ",
        "ClassicQ",
        "Octaves",
    });
}

records::Codec<Project> describe(records::Of<Project>) {
    return records::record<Project>("Project", {
        field("n_speakers", &Project::n_speakers).required(),
        field("n_taps", &Project::n_taps).required(),
        field("pad_taps", &Project::pad_taps).required(),
        field("fs_idx", &Project::fs_idx).required(),
        field("speakers", &Project::speakers).with(driver_list()).required(),
        field("mode", &Project::mode),
        field("room_average", &Project::room_average),
        field("room_shared_phase", &Project::room_shared_phase),
        field("crossover_links", &Project::crossover_links),
        field("speaker_geometry", &Project::speaker_geometry).absent(SpeakerGeometry{}),
        field("auto_align_delays", &Project::auto_align_delays),
        field("auto_level", &Project::auto_level),
        field("global_iir", &Project::global_iir).required(),
        field("global_iir_sos", &Project::global_iir_sos).compact().required().computed(),
        field("has_global_corr_filter", &Project::has_global_corr_filter).required(),
        field("global_cor", &Project::global_cor).required(),
        field("legacy_fir_correction_tuning", &Project::legacy_fir_correction_tuning),
        field("global_fir_n_taps", &Project::global_fir_n_taps).required(),
        field("phase_target", &Project::phase_target),
        field("global_fir_delay_ms", &Project::global_fir_delay_ms).required().computed(),
        field("auto_eq", &Project::auto_eq).required(),
        field("auto_eq_sos", &Project::auto_eq_sos).compact().required().computed(),
        field("iir_filter_tab", &Project::iir_filter_tab).required(),
        field("need_update", &Project::need_update).required().computed(),
        field("display_mode", &Project::display_mode).required().view(),
        field("smooth_idx", &Project::smooth_idx).required().view(),
        field("hd_display_mode", &Project::hd_display_mode).view(),
        field("norm_irs", &Project::norm_irs).required().view(),
        field("focus_on_sum_ir", &Project::focus_on_sum_ir).required().view(),
        field("sync_x_axis", &Project::sync_x_axis).required().view(),
        field("fmt_type_idx", &Project::fmt_type_idx).required().view(),
        field("auto_bounds", &Project::auto_bounds).required().view(),
        field("show_freq", &Project::show_freq).required().view(),
        field("show_thd", &Project::show_thd).required().view(),
        field("show_gd", &Project::show_gd).required().view(),
        field("show_phase", &Project::show_phase).required().view(),
        field("unwrap_phase", &Project::unwrap_phase).required().view(),
        field("time_centered_phase", &Project::time_centered_phase).required().view(),
        field("show_impulse", &Project::show_impulse).required().view(),
        field("show_step", &Project::show_step).required().view(),
        field("show_etc", &Project::show_etc).view(),
        field("show_room_modes", &Project::show_room_modes).view(),
        field("show_boundary_interference", &Project::show_boundary_interference).view(),
        field("show_schroeder", &Project::show_schroeder).view(),
        field("show_rfz", &Project::show_rfz).view(),
        field("room_geometry", &Project::room_geometry),
        field("show_sum", &Project::show_sum).view(),
        field("show_listening_window", &Project::show_listening_window).view(),
        field("show_predicted_in_room", &Project::show_predicted_in_room).view(),
        field("show_di", &Project::show_di).view(),
        field("show_early_reflections", &Project::show_early_reflections).view(),
        field("show_sound_power", &Project::show_sound_power).view(),
        field("show_early_reflections_di", &Project::show_early_reflections_di).view(),
        field("show_pir_revised", &Project::show_pir_revised).view(),
        field("show_early_pir_revised", &Project::show_early_pir_revised).view(),
        field("show_sound_power_revised", &Project::show_sound_power_revised).view(),
        field("show_er_bounces", &Project::show_er_bounces).view(),
        field("use_indiv_taps", &Project::use_indiv_taps).required(),
        field("global_final_window_beta", &Project::global_final_window_beta),
        field("iir_q_platform", &Project::iir_q_platform),
        field("adaptive_crossover_smoothing", &Project::adaptive_crossover_smoothing),
        field("spectrogram", &Project::spectrogram).view(),
        field("directivity_sonogram", &Project::directivity_sonogram).view(),
        field("version", &Project::version).required(),
        field("_format_version", &Project::_format_version).absent(""),
        field("tolvane_room", &Project::tolvane_room).omitted_when_none().never_read().computed(),
    });
}
// clang-format on

const records::Codec<std::vector<Driver>>& driver_list() {
    // One more than a project holds, so that the loss shows whatever the file's `n_speakers` claims.
    static const auto codec = records::list_of(records::codec_of<Driver>(), max_drivers + 1);
    return codec;
}

} // namespace korvel::project
