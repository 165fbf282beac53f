#include "agent/views/settings_overview.h"

#include "agent/curves/measurement_report.h"
#include "agent/descriptions/filter_words.h"
#include "agent/descriptions/link_words.h"
#include "agent/devices/turntable.h"
#include "agent/tools/driver_lookup.h"
#include "agent/views/main_view.h"
#include "app/exports/export_dialogs.h"
#include "app/rotation_table/table_state.h"
#include "engine/engine.h"
#include "io/fir_file.h"

#include <map>
#include <utility>

namespace korvel::agent {
namespace {

using project::Project;
using project::Settings;

constexpr std::array language_names{"Auto", "English", "French", "Pseudo"};
constexpr std::array iir_format_names{"FQG", "CamillaDSP", "Q-SYS", "MiniDSP"};

template <class Named>
std::string names_of(const std::vector<Named>& records) {
    std::vector<std::string_view> names;
    for (const Named& record : records)
        names.push_back(record.name);
    return names.empty() ? "none" : join(names, ", ");
}

std::string timing_reference_words(const project::AudioSettings& audio) {
    switch (audio.timing_reference_mode) {
    case project::TimingReferenceMode::Electric:
        return sformat("electric loopback, output {} to input {}, {:.1} dBFS",
                       audio.timing_ref_electric_output_channel + 1, audio.timing_ref_electric_input_channel + 1,
                       audio.timing_ref_electric_level_db);
    case project::TimingReferenceMode::Acoustic:
        return sformat("acoustic chirp on output {}, {:.1} dBFS", audio.timing_ref_acoustic_output_channel + 1,
                       audio.timing_ref_acoustic_level_db);
    case project::TimingReferenceMode::None: break;
    }
    return "none";
}

std::string audio_section(const Settings& settings) {
    const project::AudioSettings& audio = settings.audio_settings;
    std::string text = "\n## Audio\n";
    sformat_to(text, "- Host: {}; input: {} ({} ch), output: {} ({} ch); {} Hz, buffer {} samples\n",
               audio.host_name.value_or("default"), audio.input_device_name.value_or("default"), audio.input_channels,
               audio.output_device_name.value_or("default"), audio.output_channels, audio.sample_rate,
               audio.buffer_size);
    sformat_to(text,
               "- Measurement: microphone on input {}, sweep on output {}; input gain compensation {:+.1} dB; "
               "confirmation before a sweep {}\n",
               audio.measurement_input_channel + 1, audio.measurement_output_channel + 1,
               audio.input_gain_compensation_db, on_off(!audio.disable_measurement_confirmation));
    sformat_to(text, "- Timing reference: {}; offset {:.3} ms\n", timing_reference_words(audio),
               audio.timing_ref_offset_ms);
    sformat_to(text, "- Default sweep: {}\n",
               describe_sweep({.duration_seconds = audio.default_sweep_duration_seconds,
                               .level_db = audio.default_sweep_level_db,
                               .start_freq = audio.default_sweep_start_freq,
                               .end_freq = audio.default_sweep_end_freq},
                              audio.sample_rate));
    sformat_to(text, "- Microphone calibrations: {} (default: {})\n", names_of(settings.mic_calibrations),
               settings.default_mic_calibration.value_or("none"));
    sformat_to(text, "- Soundcard calibrations: {} (default: {})\n", names_of(settings.soundcard_calibrations),
               settings.default_soundcard_calibration.value_or("none"));
    return text;
}

std::string general_section(const Settings& settings, const Project& project) {
    std::string text = "\n## General\n";
    sformat_to(text, "- Auto-save {}; language {}\n", on_off(settings.auto_save_enabled),
               language_names.at(std::to_underlying(settings.language)));
    sformat_to(
        text, "- Clipping detection {} (threshold {:+.1} dB); phase-guard warnings {}; automatic causal alignment {}\n",
        on_off(settings.enable_clipping_detection), settings.clipping_threshold_db,
        on_off(settings.enable_phase_mag_detection), on_off(settings.enable_auto_causal_alignment));
    sformat_to(text, "- Low-SNR measurements: {}\n",
               settings.always_keep_low_snr_measurements ? "always kept, without asking" : "the user is asked");
    sformat_to(
        text, "- Group delay / phase truncation by level: {} (drivers: GD −{:.0} dB, phase −{:.0} dB, THD −{:.0} dB)\n",
        on_off(settings.enable_gd_phase_truncation), std::abs(settings.threshold_gd_speakers_db),
        std::abs(settings.threshold_ph_speakers_db), std::abs(settings.threshold_thd_speakers_db));
    sformat_to(text, "- Legacy FIR correction tuning: {}; manual FIR delay compensation fields: {}\n",
               on_off(project.legacy_fir_correction_tuning),
               settings.show_fir_manual_delay_compensation ? "shown" : "hidden");
    sformat_to(text, "- New projects: {} Hz, {} taps (global correction {} taps)\n",
               project::sample_rate_at(settings.default_fs_idx), settings.default_n_taps,
               settings.default_global_n_taps);
    sformat_to(text, "- AI assistant changes: {}\n", settings.assistant_allow_changes ? "allowed" : "not allowed");
    return text;
}

std::string graphs_section(const ViewToolsSlice& view) {
    const Settings& settings = view.settings;
    std::string text = "\n## Graphs\n";
    sformat_to(text,
               "- Plot resolution {} points; frequency axis {:.0} Hz to {:.0} Hz; drivers' magnitude range {:.0} dB; "
               "filters' lower bound {:.0} dB; sonogram lower bound {:.0} dB\n",
               settings.fft_len(), settings.freq_axis_min_hz, settings.freq_axis_max_hz, settings.speakers_mag_range_db,
               settings.filters_mag_lower_bound_db, settings.sonogram_lower_bound_db);
    sformat_to(text,
               "- Adaptive IR display {} (margins {:.1} ms before, {:.1} ms after); raw response preview in filter "
               "windows {}; adaptive smoothing at the crossovers {}\n",
               on_off(settings.enable_adaptive_ir_display), settings.ir_margin_before_ms, settings.ir_margin_after_ms,
               on_off(settings.show_raw_filter_preview), on_off(view.project.adaptive_crossover_smoothing));
    return text + "- The main window's view: see below (set_view changes it)\n" +
           describe_view(view.project, view.settings);
}

std::string export_section(const ViewToolsSlice& view) {
    const std::span<const io::FirExportFormat> fir_formats = io::fir_export_formats();
    const std::size_t fir_format = view.project.fmt_type_idx;
    return sformat("\n## Export\n- FIR format: {}; IIR format: {}; export padding {} taps\n",
                   fir_format < fir_formats.size() ? fir_formats[fir_format].name : "?",
                   iir_format_names.at(std::to_underlying(view.exports.iir_export_format)), view.project.pad_taps);
}

std::string link_lines(const Project& project) {
    std::string text;
    for (std::size_t i = 0; i < project.crossover_links.size(); ++i)
        sformat_to(text, "- Crossover link {}: {}\n", i + 1, describe_link(project, project.crossover_links[i], ", "));
    return text.empty() ? "- Crossover links: none\n" : text;
}

std::string geometry_line(const project::SpeakerGeometry& geometry) {
    const project::Enclosure* reference =
        geometry.system_reference ? geometry.find_enclosure(*geometry.system_reference) : nullptr;
    return sformat("- Speaker geometry: {} enclosure(s){}{}; results calculated at {}\n", geometry.enclosures.size(),
                   geometry.enclosures.empty() ? "" : sformat(" ({})", names_of(geometry.enclosures)),
                   reference ? ", system reference " + reference->name : "",
                   geometry.calculation_distance_mm ? sformat("{:.2} m", *geometry.calculation_distance_mm / 1000.0)
                                                    : "each measurement's distance");
}

std::string clipping_lines(const ViewToolsSlice& view) {
    const auto line = [](std::string_view label, dsp::ClippingResult clipping) {
        return clipping ? sformat("- Clipping: {}, {:.1} dB too loud\n", label, -clipping->gain_db) : "";
    };
    std::map<std::string, std::string> by_index_text;
    for (std::size_t i = 0; i < view.project.drivers().size(); ++i)
        by_index_text[sformat("{}", i)] = line(driver_label(view.project, i), view.engine.driver_clipping(i));
    std::string text;
    for (const auto& entry : by_index_text)
        text += entry.second;
    text += line("Global filters", view.engine.global_clipping());
    return text.empty() ? "- Clipping: none detected\n" : text;
}

std::string project_section(const ViewToolsSlice& view) {
    const Project& project = view.project;
    return sformat(
        "\n## Project setup\n{}{}- Auto-align delays {}; auto-level {}\n{}- The project's warnings: check_project\n",
        link_lines(project), geometry_line(project.speaker_geometry), on_off(project.auto_align_delays),
        on_off(project.auto_level), clipping_lines(view));
}

} // namespace

ToolOutcome get_settings(const ViewToolCall& call) {
    const ViewToolsSlice& view = call.slice;
    const app::RotationTableState& table = view.rotation_table;
    const std::string devices_section =
        sformat("\n## Devices\n- Turntable: {}\n- Hypex DSP3: not connected (Hypex DSP Manager)\n",
                table.connected() ? sformat("{} {} (get_turntable)", project::display_name(table.kind()),
                                            turntable_angle_words(table))
                                  : std::string("not connected (Settings > Rotation Table)"));
    return "# Korvel settings\n" + audio_section(view.settings) + general_section(view.settings, view.project) +
           graphs_section(view) + export_section(view) + devices_section + project_section(view);
}

} // namespace korvel::agent
