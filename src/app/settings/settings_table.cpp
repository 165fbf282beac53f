#include "app/settings/settings_table.h"

#include "app/analysis_windows.h"
#include "app/history/snapshot.h"
#include "app/lifecycle.h"
#include "app/measurements/sweep_rules.h"
#include "app/settings/appearance.h"
#include "app/settings/effects.h"
#include "base/contract.h"
#include "base/log_setup.h"
#include "project/settings/settings.h"

#include <type_traits>
#include <utility>

namespace korvel::app {
namespace {

using project::AudioSettings;
using project::Settings;

// ---- Where values are kept ----

template <class Owner, class T, class Parts>
auto& field_of(const Parts& parts, T Owner::*field) {
    if constexpr (std::is_same_v<Owner, AudioSettings>)
        return parts.settings.audio_settings.*field;
    else if constexpr (std::is_same_v<Owner, Appearance>)
        return parts.appearance.*field;
    else
        return parts.settings.*field;
}

template <class T>
void assign(T& field, double value) {
    if constexpr (std::is_floating_point_v<T>)
        field = value;
    else
        field = static_cast<T>(round_to<std::int64_t>(value));
}

template <auto field>
constexpr SettingStorage in{
    [](const SettingValues& values) { return static_cast<double>(field_of(values, field)); },
    [](const SettingTargets& targets, double value) { assign(field_of(targets, field), value); }};

/// The switch of this run's verbose logging, which no file keeps.
constexpr SettingStorage verbose_logging_switch{
    [](const SettingValues& values) { return static_cast<double>(values.verbose_logging); },
    [](const SettingTargets& targets, double value) { assign(targets.verbose_logging, value); }};

// ---- Choices ----

constexpr SettingChoice languages[] = {{0, "auto", {"Automatic", "Automatique"}},
                                       {1, "english", {"English", "English"}},
                                       {2, "french", {"Français", "Français"}}};

constexpr SettingChoice color_schemes[] = {{0, "red", {"Red", "Rouge"}}, {1, "blue", {"Blue", "Bleu"}}};

constexpr SettingChoice plot_resolutions[] = {
    {0, "16k", {"16k points (faster)", "16k points (plus rapide)"}},
    {1, "32k", {"32k points (balanced)", "32k points (équilibré)"}},
    {2, "64k", {"64k points (maximum quality)", "64k points (qualité maximale)"}}};

constexpr SettingChoice sonogram_normalizations[] = {
    {0, "global_max", {"Global max.", "Max. global"}},
    {1, "0deg", {"Normalize to 0°", "Normaliser à 0°"}},
    {2, "on_axis", {"Normalize to 0° (per freq)", "Normaliser à 0° (par fréq.)"}},
    {3, "avg_on_axis", {"Normalize to ±10° avg (per freq)", "Normaliser à la moy. ±10° (par fréq.)"}}};

constexpr SettingChoice spectrogram_axes[] = {{0, "time_freq", {"Time × Freq", "Temps × Fréq"}},
                                              {1, "freq_time", {"Freq × Time", "Fréq × Temps"}}};

constexpr SettingChoice spectrogram_details[] = {{2048, "2048", {"Standard (2048)", "Standard (2048)"}},
                                                 {4096, "4096", {"High (4096)", "Élevé (4096)"}},
                                                 {8192, "8192", {"Ultra (8192)", "Ultra (8192)"}}};

constexpr SettingChoice sample_rates[] = {{0, "44100", {"44.1k", "44.1k"}}, {1, "48000", {"48k", "48k"}},
                                          {2, "88200", {"88.2k", "88.2k"}}, {3, "93750", {"93.75k", "93.75k"}},
                                          {4, "96000", {"96k", "96k"}},     {5, "176400", {"176.4k", "176.4k"}},
                                          {6, "192000", {"192k", "192k"}}};
static_assert(std::size(sample_rates) == project::sample_rates.size());

constexpr SettingChoice smoothings[] = {{0, "none", {"None", "Aucun"}},
                                        {1, "1/48", {"1/48 octave", "1/48 d'octave"}},
                                        {2, "1/24", {"1/24 octave", "1/24 d'octave"}},
                                        {3, "1/12", {"1/12 octave", "1/12 d'octave"}},
                                        {4, "1/6", {"1/6 octave", "1/6 d'octave"}},
                                        {5, "1/3", {"1/3 octave", "1/3 d'octave"}}};

constexpr SettingChoice display_modes[] = {{0, "fir", {"FIR", "FIR"}},
                                           {1, "iir", {"IIR", "IIR"}},
                                           {2, "fir_iir", {"FIR+IIR", "FIR+IIR"}},
                                           {3, "drivers", {"Drivers", "HP"}}};

constexpr SettingChoice phase_displays[] = {{1, "unwrapped", {"Unwrapped", "Déroulée"}},
                                            {0, "wrapped", {"Wrapped", "Enroulée"}}};

constexpr SettingChoice timing_references[] = {
    {0, "none", {"None", "Aucune"}},
    {1, "electric", {"Electric (Loopback)", "Électrique (boucle)"}},
    {2, "acoustic", {"Acoustic (5-20kHz chirp)", "Acoustique (chirp 5-20 kHz)"}}};

// ---- Kinds of rows ----

using Effect = void (*)(const SettingTargets&);
using Name = std::string_view;

struct Limits {
    ValueRange range;
    std::string_view unit{};
    double step = 0.0;
};

constexpr Setting on_off(Name key, Name subject, SettingStorage storage, Effect effect = nullptr) {
    return {.key = key, .subject = subject, .storage = storage, .effect = effect};
}

constexpr Setting number(Name key, Name subject, SettingStorage storage, Limits limits, Effect effect = nullptr) {
    Setting row = on_off(key, subject, storage, effect);
    row.kind = SettingKind::Number;
    row.range = limits.range;
    row.unit = limits.unit;
    row.step = limits.step;
    return row;
}

constexpr Setting choice(Name key, Name subject, SettingStorage storage, std::span<const SettingChoice> choices,
                         Effect effect = nullptr) {
    Setting row = on_off(key, subject, storage, effect);
    row.kind = SettingKind::Choice;
    row.choices = choices;
    return row;
}

constexpr Setting changing_filters(Setting row) {
    row.changes_filters = true;
    return row;
}

constexpr Setting as_member(Name member, Setting row) {
    row.member = member;
    return row;
}

constexpr Setting threshold(Name member, SettingStorage storage) {
    return as_member(member, number("truncation_thresholds_db", "truncation thresholds", storage, {{-120, 0}, " dB", 1},
                                    report_filters_changed));
}

constexpr Setting default_graph(Name member, SettingStorage storage) {
    return as_member(member, on_off("new_project_graphs", "new projects' graphs", storage));
}

constexpr Setting default_overlay(Name member, SettingStorage storage) {
    return as_member(member, on_off("new_project_overlays", "new projects' overlays", storage));
}

constexpr Limits tap_limits{{32, project::max_taps}, "", 1};

// ---- The table ----

constexpr Setting preference_rows[] = {
    on_off("auto_save", "auto-save", in<&Settings::auto_save_enabled>),
    choice("language", "language", in<&Settings::language>, languages,
           [](const SettingTargets& targets) { apply_language_preference(targets.settings); }),
    choice("color_scheme", "colour scheme", in<&Appearance::color_scheme>, color_schemes),
    on_off("verbose_logging", "verbose logging", verbose_logging_switch,
           [](const SettingTargets& targets) { set_log_filter(targets.verbose_logging); }),
    on_off("clipping_detection", "clipping detection", in<&Settings::enable_clipping_detection>,
           report_filters_changed),
    number("clipping_threshold_db", "clipping threshold", in<&Settings::clipping_threshold_db>, {{-5, 2}, " dB"},
           report_filters_changed),
    on_off("phase_guard_warnings", "phase guard warnings", in<&Settings::enable_phase_mag_detection>,
           report_filters_changed),
    changing_filters(on_off("show_fir_manual_delay_compensation", "manual FIR delay compensation",
                            in<&Settings::show_fir_manual_delay_compensation>, manual_fir_delay_switched)),
    changing_filters(on_off("auto_causal_alignment", "auto causal alignment",
                            in<&Settings::enable_auto_causal_alignment>, report_filters_changed)),
    on_off("always_keep_low_snr_measurements", "always keep low-SNR measurements",
           in<&Settings::always_keep_low_snr_measurements>),
    on_off("nearfield_boundary_elements", "boundary elements (near-field splice, rotation correction)",
           in<&Settings::nearfield_boundary_elements>),

    choice("plot_resolution", "plot resolution", in<&Settings::spectrum_points_idx>, plot_resolutions,
           invalidate_driver_responses),
    number("freq_axis_min_hz", "frequency axis", in<&Settings::freq_axis_min_hz>,
           {frequency_axis_ends.low_reach(), " Hz", 1}, recompute_and_resample_sonogram),
    number("freq_axis_max_hz", "frequency axis", in<&Settings::freq_axis_max_hz>,
           {frequency_axis_ends.high_reach(), " Hz", 1}, recompute_and_resample_sonogram),
    on_off("gd_phase_truncation", "truncation", in<&Settings::enable_gd_phase_truncation>, report_filters_changed),
    threshold("drivers_gd", in<&Settings::threshold_gd_speakers_db>),
    threshold("drivers_phase", in<&Settings::threshold_ph_speakers_db>),
    threshold("drivers_hd", in<&Settings::threshold_thd_speakers_db>),
    threshold("iir_gd", in<&Settings::threshold_gd_iir_db>),
    threshold("iir_phase", in<&Settings::threshold_ph_iir_db>),
    threshold("fir_gd", in<&Settings::threshold_gd_fir_db>),
    threshold("fir_phase", in<&Settings::threshold_ph_fir_db>),
    threshold("fir_iir_gd", in<&Settings::threshold_gd_firiir_db>),
    threshold("fir_iir_phase", in<&Settings::threshold_ph_firiir_db>),
    number("drivers_range_db", "drivers magnitude range", in<&Settings::speakers_mag_range_db>, {{20, 200}, " dB", 1},
           report_filters_changed),
    number("filters_lower_bound_db", "filters lower bound", in<&Settings::filters_mag_lower_bound_db>,
           {{-200, -20}, " dB", 1}, report_filters_changed),
    number("sonogram_lower_bound_db", "sonogram lower bound", in<&Settings::sonogram_lower_bound_db>,
           {{-100, -10}, " dB", 1},
           [](const SettingTargets& targets) {
               report_filters_changed(targets);
               mark_sonogram_stale(targets.directivity, targets.clock, true);
           }),
    on_off("sonogram_highlight_clipping", "sonogram clipping highlight", in<&Settings::sonogram_highlight_clipping>,
           [](const SettingTargets& targets) { mark_sonogram_stale(targets.directivity, targets.clock, false); }),
    choice("sonogram_normalization", "sonogram normalization", in<&Settings::sonogram_default_normalization>,
           sonogram_normalizations,
           [](const SettingTargets& targets) {
               project::SonogramNormalization& shown = targets.analysis.directivity_sonogram.sonogram_normalization;
               if (shown != targets.settings.sonogram_default_normalization) {
                   shown = targets.settings.sonogram_default_normalization;
                   mark_sonogram_stale(targets.directivity, targets.clock, false);
               }
           }),
    number("spectrogram_lower_bound_db", "spectrogram lower bound", in<&Settings::spectrogram_default_min_db>,
           {{-120, -10}, " dB", 1},
           [](const SettingTargets& targets) {
               targets.analysis.spectrogram.display_min_db = targets.settings.spectrogram_default_min_db;
           }),
    choice("spectrogram_axes", "spectrogram axes", in<&Settings::spectrogram_default_swap_axes>, spectrogram_axes,
           [](const SettingTargets& targets) {
               targets.analysis.spectrogram.swap_axes = targets.settings.spectrogram_default_swap_axes;
           }),
    choice("spectrogram_detail", "spectrogram detail", in<&Settings::spectrogram_resolution>, spectrogram_details),
    on_off("adaptive_ir_display", "adaptive IR display", in<&Settings::enable_adaptive_ir_display>,
           report_filters_changed),
    number("ir_margin_before_ms", "IR margin before", in<&Settings::ir_margin_before_ms>, {{0, 50}, " ms", 0.1},
           report_filters_changed),
    number("ir_margin_after_ms", "IR margin after", in<&Settings::ir_margin_after_ms>, {{0, 100}, " ms", 0.1},
           report_filters_changed),
    on_off("raw_response_overlay", "raw response overlay", in<&Settings::show_raw_filter_preview>),

    choice("new_project_sample_rate_hz", "new projects' sample rate", in<&Settings::default_fs_idx>, sample_rates),
    number("new_project_taps", "new projects' FIR taps", in<&Settings::default_n_taps>, tap_limits),
    number("new_project_global_taps", "new projects' global FIR taps", in<&Settings::default_global_n_taps>,
           tap_limits),
    choice("new_project_smoothing", "new projects' smoothing", in<&Settings::default_smoothing_idx>, smoothings),
    choice("new_project_display_mode", "new projects' display mode", in<&Settings::default_display_mode>,
           display_modes),
    choice("new_project_phase", "new projects' phase display", in<&Settings::default_unwrap_phase>, phase_displays),
    on_off("new_project_time_centered_phase", "new projects' time-centered phase",
           in<&Settings::default_time_centered_phase>),
    on_off("new_project_sync_x_axis", "new projects' X-axis sync", in<&Settings::default_sync_x_axis>),
    default_graph("frequency", in<&Settings::default_show_frequency>),
    default_graph("phase", in<&Settings::default_show_phase>),
    default_graph("group_delay", in<&Settings::default_show_group_delay>),
    default_graph("hd", in<&Settings::default_show_thd>),
    default_graph("impulse", in<&Settings::default_show_impulse>),
    default_graph("step", in<&Settings::default_show_step>),
    default_graph("etc", in<&Settings::default_show_etc>),
    default_overlay("sum", in<&Settings::default_show_sum>),
    default_overlay("listening_window", in<&Settings::default_show_listening_window>),
    default_overlay("predicted_in_room", in<&Settings::default_show_predicted_in_room>),
    default_overlay("directivity_index", in<&Settings::default_show_di>),
    default_overlay("early_reflections", in<&Settings::default_show_early_reflections>),
    default_overlay("sound_power", in<&Settings::default_show_sound_power>),
    default_overlay("early_reflections_di", in<&Settings::default_show_early_reflections_di>),
    default_overlay("pir_revised", in<&Settings::default_show_pir_revised>),
    default_overlay("early_pir_revised", in<&Settings::default_show_early_pir_revised>),
    default_overlay("sound_power_revised", in<&Settings::default_show_sound_power_revised>),
    default_overlay("er_bounces", in<&Settings::default_show_er_bounces>),
};

constexpr Setting audio_rows[] = {
    number("input_gain_compensation_db", "input gain compensation", in<&AudioSettings::input_gain_compensation_db>,
           {{-32, 32}, " dB", 0.5}),
    choice("timing_reference", "timing reference", in<&AudioSettings::timing_reference_mode>, timing_references),
    as_member("electric", number("reference_level_db", "reference level",
                                 in<&AudioSettings::timing_ref_electric_level_db>, {{-30, 0}, " dB"})),
    as_member("acoustic", number("reference_level_db", "reference level",
                                 in<&AudioSettings::timing_ref_acoustic_level_db>, {{-50, 0}, " dB"})),
    number("timing_offset_ms", "timing offset", in<&AudioSettings::timing_ref_offset_ms>, {{-4000, 4000}, " ms"}),
    number("sweep_duration_s", "default sweep duration", in<&AudioSettings::default_sweep_duration_seconds>,
           {{1, 15}, " s"}),
    number("sweep_level_dbfs", "default sweep level", in<&AudioSettings::default_sweep_level_db>, {{-40, 0}, " dBFS"}),
    number("sweep_start_hz", "default sweep start", in<&AudioSettings::default_sweep_start_freq>,
           {default_sweep_start_range_hz, " Hz"}),
    number("sweep_end_hz", "default sweep end", in<&AudioSettings::default_sweep_end_freq>,
           {stored_sweep_end_range_hz, " Hz"},
           [](const SettingTargets& targets) {
               double& end_hz = targets.settings.audio_settings.default_sweep_end_freq;
               end_hz = stored_default_sweep_end_hz(end_hz);
           }),
};

} // namespace

std::span<const Setting> preferences() {
    return preference_rows;
}

std::span<const Setting> audio_preferences() {
    return audio_rows;
}

const Setting& setting(std::string_view key, std::string_view member) {
    for (const std::span<const Setting> rows : {preferences(), audio_preferences()})
        for (const Setting& row : rows)
            if (row.key == key && row.member == member)
                return row;
    contract_broken(sformat("no setting {} {}", key, member));
}

} // namespace korvel::app
