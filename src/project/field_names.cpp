#include "project/field_names.h"

#include "base/language.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace korvel::project {
namespace {

/// A value as its window names it, with its unit.
struct FieldName {
    std::string_view path; ///< Its keys from its owner, joined by dots.
    Text name;
    bool feminine = false; ///< Of the French name.
};

// clang-format off
constexpr FieldName field_names[] = {
    // A driver's own values, as its card, its IR window and its geometry show them.
    {"gain", {"gain (dB)", "gain (dB)"}},
    {"time_delay_ms", {"delay (ms)", "retard (ms)"}},
    {"enabled", {"switch", "activation"}, true},
    {"has_inverted_polarity", {"polarity", "polarité"}, true},
    {"file_name", {"name", "nom"}},
    {"n_taps", {"taps", "taps"}},
    {"measurement_notes", {"measurement notes", "notes de mesure"}, true},
    {"window_start_ms", {"IR window start (ms)", "début de la fenêtre de RI (ms)"}},
    {"window_stop_ms", {"IR window end (ms)", "fin de la fenêtre de RI (ms)"}, true},
    {"level_offset_db", {"level offset (dB)", "décalage de niveau (dB)"}},
    {"causality", {"causality", "causalité"}, true},
    {"harmonic_window.start_ms", {"harmonic window start (ms)", "début de la fenêtre des harmoniques (ms)"}},
    {"harmonic_window.stop_ms", {"harmonic window stop (ms)", "fin de la fenêtre des harmoniques (ms)"}, true},
    {"sweep_params", {"sweep settings", "réglages du balayage"}},
    {"sweep_params.duration_seconds", {"sweep duration (s)", "durée du balayage (s)"}, true},
    {"sweep_params.level_db", {"sweep level (dBFS)", "niveau du balayage (dBFS)"}},
    {"sweep_params.start_freq", {"sweep start frequency (Hz)", "fréquence de début du balayage (Hz)"}, true},
    {"sweep_params.averages", {"sweep averages", "moyennes du balayage"}, true},
    {"mic_calibration_full.sens_factor_db", {"microphone sensitivity (dB)", "sensibilité du micro (dB)"}, true},
    {"soundcard_calibration_full.sample_rate", {"sound card calibration sample rate (Hz)", "fréquence d'échantillonnage de la calibration de la carte son (Hz)"}, true},
    {"soundcard_calibration_full.sweep_start_freq", {"sound card calibration sweep start (Hz)", "début du balayage de la calibration de la carte son (Hz)"}},
    {"soundcard_calibration_full.sweep_end_freq", {"sound card calibration sweep end (Hz)", "fin du balayage de la calibration de la carte son (Hz)"}, true},
    {"spl_calibration.full_scale_spl_db", {"SPL calibration, 0 dBFS (dB SPL)", "calibration SPL, 0 dBFS (dB SPL)"}},
    {"spl_calibration.reference_spl_db", {"SPL calibration reference level (dB SPL)", "niveau de référence de la calibration SPL (dB SPL)"}},
    {"spl_calibration.reference_freq_hz", {"SPL calibration calibrator frequency (Hz)", "fréquence du calibreur de la calibration SPL (Hz)"}, true},
    {"spl_calibration.measured_level_dbfs", {"SPL calibration reading (dBFS)", "lecture de la calibration SPL (dBFS)"}, true},
    {"spl_calibration.input_gain_compensation_db", {"SPL calibration input gain compensation (dB)", "compensation du gain d'entrée de la calibration SPL (dB)"}, true},
    {"nearfield_splice.wizard_step", {"near-field splice step", "étape du raccord en champ proche"}, true},
    // The near-field splice's, as its wizard shows them.
    {"nearfield_splice.sweep_params.duration_seconds", {"near-field sweep duration (s)", "durée du balayage en champ proche (s)"}, true},
    {"nearfield_splice.sweep_params.level_db", {"near-field sweep level (dBFS)", "niveau du balayage en champ proche (dBFS)"}},
    {"nearfield_splice.sweep_params.start_freq", {"near-field sweep start frequency (Hz)", "fréquence de début du balayage en champ proche (Hz)"}, true},
    {"nearfield_splice.sweep_params.end_freq", {"near-field sweep end frequency (Hz)", "fréquence de fin du balayage en champ proche (Hz)"}, true},
    {"nearfield_splice.sweep_params.averages", {"near-field sweep averages", "moyennes du balayage en champ proche"}, true},
    {"nearfield_splice.spl_calibration.full_scale_spl_db", {"near-field SPL calibration, 0 dBFS (dB SPL)", "calibration SPL du champ proche, 0 dBFS (dB SPL)"}},
    {"nearfield_splice.spl_calibration.reference_spl_db", {"near-field SPL calibration reference level (dB SPL)", "niveau de référence de la calibration SPL du champ proche (dB SPL)"}},
    {"nearfield_splice.spl_calibration.reference_freq_hz", {"near-field SPL calibration calibrator frequency (Hz)", "fréquence du calibreur de la calibration SPL du champ proche (Hz)"}, true},
    {"nearfield_splice.spl_calibration.measured_level_dbfs", {"near-field SPL calibration reading (dBFS)", "lecture de la calibration SPL du champ proche (dBFS)"}, true},
    {"nearfield_splice.spl_calibration.input_gain_compensation_db", {"near-field SPL calibration input gain compensation (dB)", "compensation du gain d'entrée de la calibration SPL du champ proche (dB)"}, true},
    {"nearfield_splice.geometry", {"splice enclosure shape", "forme de l'enceinte du raccord"}, true},
    {"nearfield_splice.baffle_edge", {"splice baffle edge", "bord du baffle du raccord"}},
    {"nearfield_splice.geometry.radius_mm", {"splice enclosure radius (mm)", "rayon de l'enceinte du raccord (mm)"}},
    {"nearfield_splice.geometry.width_mm", {"splice enclosure width (mm)", "largeur de l'enceinte du raccord (mm)"}, true},
    {"nearfield_splice.geometry.height_mm", {"splice enclosure height (mm)", "hauteur de l'enceinte du raccord (mm)"}, true},
    {"nearfield_splice.geometry.depth_mm", {"splice enclosure depth (mm)", "profondeur de l'enceinte du raccord (mm)"}, true},
    {"nearfield_splice.geometry.rhomboid_angle_deg", {"splice enclosure lateral lean (°)", "inclinaison latérale de l'enceinte du raccord (°)"}, true},
    {"nearfield_splice.geometry.baffle_tilt_deg", {"splice enclosure baffle tilt (°)", "inclinaison du baffle de l'enceinte du raccord (°)"}, true},
    {"nearfield_splice.baffle_edge.radius_mm", {"splice round radius (mm)", "rayon de l'arrondi du raccord (mm)"}},
    {"nearfield_splice.baffle_edge.depth_mm", {"splice chamfer depth (mm)", "profondeur du chanfrein du raccord (mm)"}, true},
    {"nearfield_splice.baffle_edge.angle_deg", {"splice chamfer angle (°)", "angle du chanfrein du raccord (°)"}},
    {"nearfield_splice.far_field_ref.mic_distance_mm", {"far-field mic distance from front face (mm)", "distance micro-face avant du champ lointain (mm)"}, true},
    {"nearfield_splice.far_field_ref.on_axis_offset_u_mm", {"far-field aim, U (right+ from center) (mm)", "visée du champ lointain, U (droite+ depuis le centre) (mm)"}, true},
    {"nearfield_splice.far_field_ref.on_axis_offset_v_mm", {"far-field aim, V (up+ from center) (mm)", "visée du champ lointain, V (haut+ depuis le centre) (mm)"}, true},
    {"nearfield_splice.far_field_boundary_mm", {"distance to the nearest reflecting surface (mm)", "distance à la surface réfléchissante la plus proche (mm)"}, true},
    {"nearfield_splice.predicted_level_gain_db", {"predicted far-field level (dB)", "niveau prédit du champ lointain (dB)"}},
    {"nearfield_splice.nearfield_time_offset_ms", {"near-field time offset (ms)", "décalage temporel du champ proche (ms)"}},
    {"nearfield_splice.far_field_window_start_ms", {"far-field window start (ms)", "début de la fenêtre du champ lointain (ms)"}},
    {"nearfield_splice.far_field_window_stop_ms", {"far-field window stop (ms)", "fin de la fenêtre du champ lointain (ms)"}, true},
    {"nearfield_splice.level_match_low_hz", {"level matching band, low (Hz)", "bande d'alignement des niveaux, bas (Hz)"}},
    {"nearfield_splice.level_match_high_hz", {"level matching band, high (Hz)", "bande d'alignement des niveaux, haut (Hz)"}},
    {"nearfield_splice.transition_start_hz", {"transition start (Hz)", "début de la transition (Hz)"}},
    {"nearfield_splice.transition_stop_hz", {"transition stop (Hz)", "fin de la transition (Hz)"}, true},
    // A near-field element's.
    {"element.mic_distance_mm", {"mic distance (mm)", "distance du micro (mm)"}, true},
    {"element.apex_depth_mm", {"cap depth (mm)", "profondeur du cache-noyau (mm)"}, true},
    {"element.sd_cm2", {"Sd (cm²)", "Sd (cm²)"}},
    {"element.level_gain_db", {"level (dB)", "niveau (dB)"}},
    {"element.manual_sync_offset_ms", {"sync offset (ms)", "décalage de synchronisation (ms)"}},
    {"element.window_start_ms", {"window start (ms)", "début de la fenêtre (ms)"}},
    {"element.window_stop_ms", {"window stop (ms)", "fin de la fenêtre (ms)"}, true},
    {"element.sweep_level_db", {"sweep level (dBFS)", "niveau du balayage (dBFS)"}},
    {"element.position.u_mm", {"U (right+ from center) (mm)", "U (droite+ depuis le centre) (mm)"}},
    {"element.position.v_mm", {"V (up+ from center) (mm)", "V (haut+ depuis le centre) (mm)"}},
    {"element.position.theta_deg", {"Theta (from front pole) (°)", "Thêta (depuis le pôle avant) (°)"}},
    {"element.position.phi_deg", {"Phi (azimuth) (°)", "Phi (azimut) (°)"}},
    {"element.opening.width_mm", {"slot width (mm)", "largeur de la fente (mm)"}, true},
    {"element.opening.height_mm", {"slot height (mm)", "hauteur de la fente (mm)"}, true},
    // A radiator's.
    {"sd_cm2", {"Sd (cm²)", "Sd (cm²)"}},
    {"label", {"name", "nom"}},
    {"kind", {"kind", "type"}},
    {"position", {"position", "position"}, true},
    {"opening", {"opening", "ouverture"}, true},
    // An enclosure's.
    {"name", {"name", "nom"}},
    {"shape", {"shape", "forme"}, true},
    {"floor_mm", {"floor height (mm)", "hauteur du sol (mm)"}, true},
    {"width_mm", {"width (mm)", "largeur (mm)"}, true},
    {"height_mm", {"height (mm)", "hauteur (mm)"}, true},
    {"depth_mm", {"depth (mm)", "profondeur (mm)"}, true},
    {"radius_mm", {"radius (mm)", "rayon (mm)"}},
    {"rhomboid_angle_deg", {"lateral lean (°)", "inclinaison latérale (°)"}, true},
    {"baffle_tilt_deg", {"baffle tilt (°)", "inclinaison du baffle (°)"}, true},
    {"baffle_edge.radius_mm", {"round radius (mm)", "rayon de l'arrondi (mm)"}},
    {"baffle_edge.depth_mm", {"chamfer depth (mm)", "profondeur du chanfrein (mm)"}, true},
    {"baffle_edge.angle_deg", {"chamfer angle (°)", "angle du chanfrein (°)"}},
    {"reference_u_mm", {"reference point right of the centre (mm)", "point de référence à droite du centre (mm)"}},
    {"reference_v_mm", {"reference point above the centre (mm)", "point de référence au-dessus du centre (mm)"}},
    {"horizontal.axis_depth_mm", {"horizontal plane, axis behind the front (mm)", "plan horizontal, axe derrière la face avant (mm)"}},
    {"horizontal.axis_lateral_mm", {"horizontal plane, axis right of the centre (mm)", "plan horizontal, axe à droite du centre (mm)"}},
    {"horizontal.mic_distance_mm", {"horizontal plane, microphone distance (mm)", "plan horizontal, distance du micro (mm)"}, true},
    {"vertical.axis_depth_mm", {"vertical plane, axis behind the front (mm)", "plan vertical, axe derrière la face avant (mm)"}},
    {"vertical.axis_lateral_mm", {"vertical plane, axis above the centre (mm)", "plan vertical, axe au-dessus du centre (mm)"}},
    {"vertical.mic_distance_mm", {"vertical plane, microphone distance (mm)", "plan vertical, distance du micro (mm)"}, true},
    {"placement.offset_mm[1]", {"placement to the right (mm)", "placement à droite (mm)"}},
    {"placement.offset_mm[2]", {"placement up (mm)", "placement vers le haut (mm)"}},
    {"placement.offset_mm[3]", {"placement to the front (mm)", "placement vers l'avant (mm)"}},
    {"placement.yaw_deg", {"placement turned (°)", "rotation du placement (°)"}, true},
    // A radiator's place and slot.
    {"position.face", {"face", "face"}, true},
    {"position.u_mm", {"across the face (mm)", "en travers de la face (mm)"}},
    {"position.v_mm", {"up the face (mm)", "le long de la face (mm)"}},
    {"position.theta_deg", {"off the axis (°)", "hors de l'axe (°)"}},
    {"position.phi_deg", {"around the axis (°)", "autour de l'axe (°)"}},
    {"opening.width_mm", {"slot width (mm)", "largeur de la fente (mm)"}, true},
    {"opening.height_mm", {"slot height (mm)", "hauteur de la fente (mm)"}, true},
    // A crossover link's.
    {"filters", {"filters", "filtres"}},
    {"kaiser_beta", {"Kaiser β", "Kaiser β"}},
    // The project's.
    {"mode", {"mode", "mode"}},
    {"n_speakers", {"driver count", "nombre de HP"}},
    {"show_thd", {"THD graph switch", "bouton du graphe de THD"}},
    {"global_iir", {"global IIR filters", "filtres IIR globaux"}},
    {"global_iir.filters", {"IIR filters", "filtres IIR"}},
    {"global_iir.enabled", {"IIR filters switch", "activation des filtres IIR"}, true},
    {"iir_filters.filters", {"IIR filters", "filtres IIR"}},
    {"iir_filters.enabled", {"IIR filters switch", "activation des filtres IIR"}, true},
    {"speakers", {"drivers", "HP"}},
    {"iir_q_platform", {"PEQ Q", "Q des PEQ"}},
    {"speaker_geometry.calculation_distance_mm", {"calculation distance (mm)", "distance de calcul (mm)"}, true},
    {"room_geometry.dimensions_m", {"room dimensions (m)", "dimensions de la pièce (m)"}, true},
    {"room_geometry.dimensions_m[1]", {"room length (m)", "longueur de la pièce (m)"}, true},
    {"room_geometry.dimensions_m[2]", {"room width (m)", "largeur de la pièce (m)"}, true},
    {"room_geometry.dimensions_m[3]", {"room height (m)", "hauteur de la pièce (m)"}, true},
    {"room_geometry.surfaces_m", {"loudspeaker distances (m)", "distances de l'enceinte (m)"}, true},
    {"room_geometry.surfaces_m[1]", {"loudspeaker distance to the wall behind (m)", "distance de l'enceinte au mur derrière (m)"}, true},
    {"room_geometry.surfaces_m[2]", {"loudspeaker distance to the side wall (m)", "distance de l'enceinte au mur latéral (m)"}, true},
    {"room_geometry.surfaces_m[3]", {"loudspeaker distance to the floor (m)", "distance de l'enceinte au sol (m)"}, true},
    {"show_impulse", {"Impulse graph switch", "bouton du graphe d'impulsion"}},
    {"show_phase", {"Phase graph switch", "bouton du graphe de phase"}},
    {"spectrogram.window_type", {"spectrogram window", "fenêtre du spectrogramme"}, true},
    {"spectrogram.freq_min_hz", {"spectrogram lowest frequency (Hz)", "fréquence basse du spectrogramme (Hz)"}, true},
    {"spectrogram.freq_max_hz", {"spectrogram highest frequency (Hz)", "fréquence haute du spectrogramme (Hz)"}, true},
    {"spectrogram.display_min_db", {"spectrogram colormap low end (dB)", "bas de la palette du spectrogramme (dB)"}},
    {"spectrogram.display_max_db", {"spectrogram colormap high end (dB)", "haut de la palette du spectrogramme (dB)"}},
    {"spectrogram.csd_rise_ms", {"CSD rise (ms)", "montée de la CSD (ms)"}, true},
    {"spectrogram.crop_cqt_start_ms", {"CQT crop start (ms)", "début du recadrage CQT (ms)"}},
    {"spectrogram.crop_cqt_end_ms", {"CQT crop end (ms)", "fin du recadrage CQT (ms)"}, true},
    {"spectrogram.crop_stft_start_ms", {"STFT crop start (ms)", "début du recadrage STFT (ms)"}},
    {"spectrogram.crop_stft_end_ms", {"STFT crop end (ms)", "fin du recadrage STFT (ms)"}, true},
    {"spectrogram.crop_csd_start_ms", {"CSD crop start (ms)", "début du recadrage CSD (ms)"}},
    {"spectrogram.crop_csd_end_ms", {"CSD crop end (ms)", "fin du recadrage CSD (ms)"}, true},
    {"spectrogram.burst_max_periods", {"burst decay periods", "périodes du burst decay"}, true},
    {"spectrogram.burst_pts_per_period", {"burst decay points per period", "points par période du burst decay"}},
    {"spectrogram.burst_freq_ppo", {"burst decay points per octave", "points par octave du burst decay"}},
    {"spectrogram.cqt_preset_idx", {"CQT Q factor", "facteur Q de la CQT"}},
    {"spectrogram.stft_preset_idx", {"STFT window length", "longueur de fenêtre de la STFT"}, true},
    {"spectrogram.burst_bw_idx", {"burst decay bandwidth", "largeur de bande du burst decay"}, true},
    {"spectrogram.spec_smooth_idx", {"spectrogram smoothing", "lissage du spectrogramme"}},
    {"spectrogram.wf_slices", {"waterfall slices", "tranches de la cascade"}, true},
    {"directivity_sonogram.sonogram_display_min_db", {"sonogram colormap low end (dB)", "bas de la palette du sonogramme (dB)"}},
    {"directivity_sonogram.sonogram_display_max_db", {"sonogram colormap high end (dB)", "haut de la palette du sonogramme (dB)"}},
    {"directivity_sonogram.freq_min_hz", {"sonogram lowest frequency (Hz)", "fréquence basse du sonogramme (Hz)"}, true},
    {"directivity_sonogram.freq_max_hz", {"sonogram highest frequency (Hz)", "fréquence haute du sonogramme (Hz)"}, true},
    {"directivity_sonogram.sonogram_angle_limit_deg", {"sonogram angle (°)", "angle du sonogramme (°)"}},
    {"directivity_sonogram.overlay_h_min_angle", {"horizontal overlay lowest angle (°)", "angle bas de la superposition horizontale (°)"}},
    {"directivity_sonogram.overlay_h_max_angle", {"horizontal overlay highest angle (°)", "angle haut de la superposition horizontale (°)"}},
    {"directivity_sonogram.overlay_v_min_angle", {"vertical overlay lowest angle (°)", "angle bas de la superposition verticale (°)"}},
    {"directivity_sonogram.overlay_v_max_angle", {"vertical overlay highest angle (°)", "angle haut de la superposition verticale (°)"}},
    {"directivity_sonogram.overlay_h_freq_min_hz", {"horizontal overlay lowest frequency (Hz)", "fréquence basse de la superposition horizontale (Hz)"}, true},
    {"directivity_sonogram.overlay_h_freq_max_hz", {"horizontal overlay highest frequency (Hz)", "fréquence haute de la superposition horizontale (Hz)"}, true},
    {"directivity_sonogram.overlay_v_freq_min_hz", {"vertical overlay lowest frequency (Hz)", "fréquence basse de la superposition verticale (Hz)"}, true},
    {"directivity_sonogram.overlay_v_freq_max_hz", {"vertical overlay highest frequency (Hz)", "fréquence haute de la superposition verticale (Hz)"}, true},
    {"global_fir_delay_ms", {"global FIR delay (ms)", "retard du FIR global (ms)"}},
    // The same values by the names that the assistant edits them by, and those that only a repair names.
    {"gain_db", {"gain (dB)", "gain (dB)"}},
    {"delay_ms", {"delay (ms)", "retard (ms)"}},
    {"fir_delay_ms", {"FIR delay (ms)", "retard du FIR (ms)"}},
    {"fir_offset_delay_ms", {"FIR offset delay (ms)", "retard de décalage FIR (ms)"}},
    {"final_window_beta", {"final window β", "β fenêtre finale"}},
    {"delay_compensation_ms", {"delay compensation (ms)", "compensation de retard (ms)"}, true},
    {"init_fs", {"measurement sample rate (Hz)", "fréquence d'échantillonnage de la mesure (Hz)"}, true},
    {"pad_taps", {"padding (taps)", "remplissage (taps)"}},
    {"raw_spk_ir", {"impulse response", "réponse impulsionnelle"}, true},
    {"dist_spk_ir", {"distortion impulse response", "réponse impulsionnelle de distorsion"}, true},
    {"spliced_ir", {"spliced impulse response", "réponse impulsionnelle raccordée"}, true},
    {"thd_raw", {"stored THD", "DHT enregistrée"}, true},
    {"thd_curve", {"THD curve", "courbe de DHT"}, true},
    {"hdn_raw", {"stored harmonic", "harmonique enregistrée"}, true},
    {"hd_curves", {"harmonic curve", "courbe d'harmonique"}, true},
    {"harmonic_spectra", {"harmonic spectrum", "spectre d'harmonique"}},
    {"harmonic_slices", {"harmonic slice", "tranche d'harmonique"}, true},
    // The project settings'.
    {"fir_taps", {"driver FIR taps", "taps des FIR des HP"}},
    {"export_padding", {"export padding (taps)", "remplissage à l'export (taps)"}},
    {"global_fir_taps", {"global FIR taps", "taps du FIR global"}},
    {"global_fir_n_taps", {"global FIR taps", "taps du FIR global"}},
    {"smooth_idx", {"smoothing", "lissage"}},
    {"fmt_type_idx", {"FIR file format", "format du fichier FIR"}},
    // A correction's, as its window shows them.
    {"mag_n_taps", {"magnitude taps", "taps de magnitude"}},
    {"phase_n_taps", {"phase taps", "taps de phase"}},
    {"cor.f_min_hz", {"correction start frequency (Hz)", "fréquence de début de la correction (Hz)"}, true},
    {"cor.f_max_hz", {"correction end frequency (Hz)", "fréquence de fin de la correction (Hz)"}, true},
    {"cor.strength_percent", {"correction strength (%)", "force de la correction (%)"}, true},
    {"cor.gain_db", {"correction gain (dB)", "gain de la correction (dB)"}},
    {"cor.max_attenuation_db", {"correction maximum attenuation (dB)", "atténuation maximale de la correction (dB)"},
     true},
    {"cor.kaiser_beta", {"correction Kaiser β", "Kaiser β de la correction"}},
    {"cor.causality", {"correction causality", "causalité de la correction"}, true},
    {"cor.phase_f_min_hz", {"phase correction start frequency (Hz)", "fréquence de début de la correction de phase (Hz)"},
     true},
    {"cor.phase_f_max_hz", {"phase correction end frequency (Hz)", "fréquence de fin de la correction de phase (Hz)"},
     true},
    {"cor.phase_amount_percent", {"phase correction amount (%)", "part de la correction de phase (%)"}, true},
    {"cor.phase_kaiser_beta", {"phase correction Kaiser β", "Kaiser β de la correction de phase"}},
    {"cor.guard_tolerance_db", {"phase guard tolerance (dB)", "tolérance de la protection de phase (dB)"}, true},
    {"cor.phase_offset_deg", {"phase offset (°)", "décalage de phase (°)"}},
    {"cor.fir_comp_delay_ms", {"correction FIR offset delay (ms)", "retard de décalage FIR de la correction (ms)"}},
    {"cor.pad_taps", {"correction padding (taps)", "remplissage de la correction (taps)"}},
    // The Auto EQ's, as its window shows them, and those that only the assistant sets.
    {"auto_eq.max_filters", {"Auto EQ maximum filters", "filtres max. de l'Auto EQ"}},
    {"auto_eq.gain_min_db", {"Auto EQ minimum gain (dB)", "gain min. de l'Auto EQ (dB)"}},
    {"auto_eq.gain_max_db", {"Auto EQ maximum gain (dB)", "gain max. de l'Auto EQ (dB)"}},
    {"auto_eq.q_min", {"Auto EQ minimum Q", "Q min. de l'Auto EQ"}},
    {"auto_eq.q_max", {"Auto EQ maximum Q", "Q max. de l'Auto EQ"}},
    {"auto_eq.freq_min_hz", {"Auto EQ minimum frequency (Hz)", "fréquence min. de l'Auto EQ (Hz)"}, true},
    {"auto_eq.freq_max_hz", {"Auto EQ maximum frequency (Hz)", "fréquence max. de l'Auto EQ (Hz)"}, true},
    {"auto_eq.loss_min_hz", {"Auto EQ fit's lowest frequency (Hz)", "fréquence basse de l'ajustement de l'Auto EQ (Hz)"},
     true},
    {"auto_eq.loss_max_hz", {"Auto EQ fit's highest frequency (Hz)", "fréquence haute de l'ajustement de l'Auto EQ (Hz)"},
     true},
    {"auto_eq.max_evals", {"Auto EQ evaluations", "évaluations de l'Auto EQ"}, true},
    {"auto_eq.ftol_rel", {"Auto EQ relative tolerance", "tolérance relative de l'Auto EQ"}, true},
    {"auto_eq.flatness_tolerance_db", {"Auto EQ flatness tolerance (dB)", "tolérance de planéité de l'Auto EQ (dB)"},
     true},
    {"auto_eq.eq_boost_cap_db", {"Auto EQ boost cap (dB)", "plafond d'accentuation de l'Auto EQ (dB)"}},
    {"auto_eq.gain_offset_db", {"Auto EQ gain offset (dB)", "décalage de gain de l'Auto EQ (dB)"}},
    // An IIR filter's, as the filter's row shows them.
    {"filter.freq_hz", {"frequency (Hz)", "fréquence (Hz)"}, true},
    {"filter.gain_db", {"gain (dB)", "gain (dB)"}},
    {"filter.q", {"Q", "Q"}},
    {"filter.freq2_hz", {"second frequency (Hz)", "seconde fréquence (Hz)"}, true},
    {"filter.q2", {"second Q", "second Q"}},
    {"filter.order", {"order", "ordre"}},
    // The same by the file's keys.
    {"filter.filter_type", {"type", "type"}},
    {"filter.freq", {"frequency (Hz)", "fréquence (Hz)"}, true},
    {"filter.freq2", {"second frequency (Hz)", "seconde fréquence (Hz)"}, true},
    {"filter.pass_type", {"pass type", "type de passe"}},
    {"filter.enabled", {"switch", "activation"}, true},
    {"filter.locked", {"lock", "verrou"}},
    {"filter.include_in_optimization", {"optimisation switch", "participation à l'optimisation"}, true},
    {"filter.modal", {"room mode switch", "bouton de mode de pièce"}},
    // What a driver's recompute derives.
    {"fir_lp_ir", {"low-pass FIR", "FIR passe-bas"}},
    {"fir_hp_ir", {"high-pass FIR", "FIR passe-haut"}},
    {"fir_corr_ir", {"correction FIR", "FIR de correction"}},
    {"fir_phase_corr_ir", {"phase correction FIR", "FIR de correction de phase"}},
    {"tot_fir_ir", {"whole FIR", "FIR complet"}},
    {"iir_filters_sos", {"IIR sections", "sections IIR"}, true},
    {"auto_eq_sos", {"Auto EQ sections", "sections de l'Auto EQ"}, true},
    // A measurement's.
    {"horizontal_angle", {"horizontal angle (°)", "angle horizontal (°)"}},
    {"vertical_angle", {"vertical angle (°)", "angle vertical (°)"}},
    {"measured_angle_deg", {"measured angle (°)", "angle mesuré (°)"}},
    {"truncation_offset", {"truncation offset", "décalage de troncature"}},
    {"ir_captured_via_software", {"capture source", "source de la capture"}, true},
    {"mirrored_by_symmetry", {"symmetry mirror", "miroir par symétrie"}},
    {"sweep_level_db", {"sweep level (dB)", "niveau du balayage (dB)"}},
    {"sweep_averages", {"sweep averages", "moyennes du balayage"}, true},
    {"source_file_name", {"source file", "fichier source"}},
    {"ess_start_freq_hz", {"sweep start frequency (Hz)", "fréquence de début du balayage (Hz)"}, true},
    {"ess_end_freq_hz", {"sweep end frequency (Hz)", "fréquence de fin du balayage (Hz)"}, true},
    {"ess_duration_seconds", {"sweep duration (s)", "durée du balayage (s)"}, true},
    {"thd_harmonic_window", {"THD window", "fenêtre de DHT"}, true},
    {"thd_harmonic_window.start_ms", {"THD window start (ms)", "début de la fenêtre de DHT (ms)"}},
    {"thd_harmonic_window.stop_ms", {"THD window stop (ms)", "fin de la fenêtre de DHT (ms)"}, true},
    {"thd_spectrum_points", {"THD spectrum points", "points du spectre de DHT"}},
    {"thd_computed_fs", {"THD sample rate (Hz)", "fréquence d'échantillonnage de la DHT (Hz)"}, true},
    {"harmonic_peak_samples", {"harmonic peaks", "pics d'harmoniques"}},
    {"sweep_params.duration_seconds", {"sweep duration (s)", "durée du balayage (s)"}, true},
    {"sweep_params.level_db", {"sweep level (dB)", "niveau du balayage (dB)"}},
    {"sweep_params.start_freq", {"sweep start frequency (Hz)", "fréquence de début du balayage (Hz)"}, true},
    {"sweep_params.end_freq", {"sweep end frequency (Hz)", "fréquence de fin du balayage (Hz)"}, true},
    {"sweep_params.averages", {"sweep averages", "moyennes du balayage"}, true},
    {"sweep_params.buffer_size", {"sweep buffer size", "taille du tampon du balayage"}, true},
};

/// The file's keys of values that the windows name as the assistant's keys do.
constexpr std::pair<std::string_view, std::string_view> file_keys[] = {
    {"fir_comp_delay_ms", "fir_offset_delay_ms"},
    {"cor.db_range", "cor.max_attenuation_db"},
    {"cor.strength", "cor.strength_percent"},
    {"cor.gain", "cor.gain_db"},
    {"cor.f_min", "cor.f_min_hz"},
    {"cor.f_max", "cor.f_max_hz"},
    {"cor.phase_f_min", "cor.phase_f_min_hz"},
    {"cor.phase_f_max", "cor.phase_f_max_hz"},
    {"cor.phase_amount", "cor.phase_amount_percent"},
    {"cor.phase_mag_threshold_db", "cor.guard_tolerance_db"},
    {"auto_eq.gain_min", "auto_eq.gain_min_db"},
    {"auto_eq.gain_max", "auto_eq.gain_max_db"},
    {"auto_eq.freq_min", "auto_eq.freq_min_hz"},
    {"auto_eq.freq_max", "auto_eq.freq_max_hz"},
    {"auto_eq.loss_min_f", "auto_eq.loss_min_hz"},
    {"auto_eq.loss_max_f", "auto_eq.loss_max_hz"},
    {"auto_eq.eq_boost_cap", "auto_eq.eq_boost_cap_db"},
    {"auto_eq.gain_offset", "auto_eq.gain_offset_db"},
};

/// A crossover's values, as its panel names them, by the file's keys and the assistant's.
constexpr FieldName crossover_names[] = {
    {"type_index", {"type", "type"}},
    {"freq", {"cutoff", "coupure"}, true},
    {"freq_hz", {"cutoff (Hz)", "coupure (Hz)"}, true},
    {"order", {"order", "ordre"}},
    {"kaiser_beta", {"Kaiser β", "Kaiser β"}},
    {"causality", {"causality", "causalité"}, true},
    {"n_taps", {"taps", "taps"}},
};
// clang-format on

template <std::size_t n>
const FieldName* find_name(const FieldName (&names)[n], std::string_view path) {
    const auto named = std::ranges::find(names, path, &FieldName::path);
    return named == std::end(names) ? nullptr : named;
}

} // namespace

NamedValue told_field(std::string_view path) {
    if (const auto* alias = std::ranges::find(file_keys, path, &std::pair<std::string_view, std::string_view>::first);
        alias != std::end(file_keys))
        path = alias->second;
    if (const FieldName* named = find_name(field_names, path))
        return {tr(named->name), named->feminine};
    return {std::string(path)};
}

std::optional<NamedValue> crossover_field(std::string_view key) {
    if (const FieldName* named = find_name(crossover_names, key))
        return NamedValue{tr(named->name), named->feminine};
    return std::nullopt;
}

std::string owner_name(std::string_view owner) {
    if (owner == "project")
        return tr("project", "projet");
    if (owner == "Global")
        return tr("global filters", "filtres globaux");
    if (owner == "global correction")
        return tr("global correction", "correction globale");
    // A driver without a name of its own is its owner under the name that it has in English.
    for (const auto& [english, french] : {std::pair{"Driver ", "HP "}, std::pair{"Measurement ", "Mesure "}}) {
        const std::string_view english_name(english);
        const std::string_view number = owner.substr(std::min(owner.size(), english_name.size()));
        const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
        if (owner.starts_with(english_name) && !number.empty() && std::ranges::all_of(number, is_digit))
            return speaks_french() ? french + std::string(number) : std::string(owner);
    }
    return std::string(owner);
}

} // namespace korvel::project
