#include "engine/engine.h"

namespace korvel::engine {

TotalsSettings recompute_settings(const project::Project& project, const project::Settings& settings) {
    return {{.phase_target = project.phase_target,
             .sample_rate = project.sample_rate(),
             .n_taps = project.n_taps,
             .fft_len = settings.fft_len(),
             .smooth_idx = project.smooth_idx,
             .threshold_gd_speakers_db = settings.threshold_gd_speakers_db,
             .threshold_ph_speakers_db = settings.threshold_ph_speakers_db,
             .threshold_thd_speakers_db = settings.threshold_thd_speakers_db,
             .threshold_gd_iir_db = settings.threshold_gd_iir_db,
             .threshold_ph_iir_db = settings.threshold_ph_iir_db,
             .threshold_gd_fir_db = settings.threshold_gd_fir_db,
             .threshold_ph_fir_db = settings.threshold_ph_fir_db,
             .threshold_gd_firiir_db = settings.threshold_gd_firiir_db,
             .threshold_ph_firiir_db = settings.threshold_ph_firiir_db,
             .hd_display_mode = project.hd_display_mode,
             .display_horizontal_angle = settings.display_horizontal_angle,
             .display_vertical_angle = settings.display_vertical_angle,
             .use_indiv_taps = project.use_indiv_taps,
             .legacy_fir_correction_tuning = project.legacy_fir_correction_tuning,
             .enable_auto_causal_alignment = settings.enable_auto_causal_alignment,
             .unwrap_phase = project.unwrap_phase,
             .enable_gd_phase_truncation = settings.enable_gd_phase_truncation,
             .show_gd = project.show_gd,
             .show_phase = project.show_phase,
             .show_thd = project.show_thd,
             .adaptive_crossover_smoothing = project.adaptive_crossover_smoothing},
            settings};
}

} // namespace korvel::engine
