#include "agent/measurements/settings_report.h"

#include "agent/descriptions/filter_words.h"
#include "agent/measurements/measurement_tools.h"
#include "agent/measurements/measurement_words.h"
#include "agent/tools/driver_lookup.h"
#include "app/state/window_state.h"
#include "project/settings/settings.h"

namespace korvel::agent {
namespace {

using project::Driver;

std::string_view adaptive_word(bool adaptive) {
    return adaptive ? ", adaptive" : "";
}

std::string timing_lines(const Driver& driver, bool delay_synced) {
    return sformat("IR window: {}{}, start {:.3} ms, stop {:.3} ms (IR length {:.1} ms).\n"
                   "Delay compensation: {:.3} ms{}.\n"
                   "Timing: {}.\n",
                   on_off(driver.ir_window_enabled), adaptive_word(driver.smart_window), driver.window_start_ms,
                   driver.window_stop_ms, app::ir_length_ms(driver), driver.delay_compensation_ms,
                   delay_synced ? " (synced to every driver when changed)" : "",
                   driver.timing_rebuilt ? "rebuilt from the enclosure (files without their time of flight)"
                                         : "as measured");
}

std::string calibration_lines(const Driver& driver, const project::CalibrationLibraries& libraries) {
    const auto name_of = [](const auto& calibration) { return calibration ? calibration->name : "none"; };
    std::vector<std::string> soundcards;
    for (const project::SoundcardCalibration& calibration : libraries.soundcard_calibrations)
        soundcards.push_back(sformat("{} ({:.0} Hz)", calibration.name, calibration.sample_rate));
    return sformat("Microphone calibration: {} (available: {}).\nSoundcard calibration: {} (available: {}).\n",
                   name_of(driver.mic_calibration_full), calibration_names(libraries.mic_calibrations),
                   name_of(driver.soundcard_calibration_full), join_or_none(soundcards));
}

std::string sweep_line(const Driver& driver, std::uint32_t sample_rate) {
    const project::SweepParameters& sweep = driver.sweep_params;
    const std::string end = sweep.end_freq > 0.0 ? sformat("{:.0} Hz", sweep.end_freq) : "auto (Nyquist)";
    return sformat("Sweep: {:.0} Hz to {}{}, {:.1} s, {:.1} dBFS, {} average(s); output channel {}.\n",
                   sweep.start_freq, end, played_end_note(sweep, sample_rate), sweep.duration_seconds, sweep.level_db,
                   sweep.averages, driver.measurement_output_channel + 1);
}

std::string harmonic_window_line(const dsp::HarmonicWindow& window) {
    if (!window.manual)
        return "Harmonic window: automatic (a gate on each harmonic's noise floor).\n";
    return sformat("Harmonic window: by hand, {:.3} to {:.3} ms from each harmonic's peak{}.\n", window.start_ms,
                   window.stop_ms, adaptive_word(window.smart));
}

std::string spl_source(const project::SplCalibration& spl) {
    constexpr std::string_view weighting_letters = "ACZ";
    if (spl.method == project::SplCalibrationMethod::Calibrator)
        return sformat("calibrator {:.1} dB SPL at {:.0} Hz", spl.reference_spl_db, spl.reference_freq_hz);
    return sformat("sound level meter {:.1} dB({})", spl.reference_spl_db,
                   weighting_letters.at(static_cast<std::size_t>(spl.weighting)));
}

std::string spl_line(const std::optional<project::SplCalibration>& spl) {
    if (!spl)
        return "SPL calibration: none (levels in digital units).\n";
    return sformat("SPL calibration: 0 dBFS = {:.1} dB SPL ({}, recorded at {:.1} dBFS{}), shown in {}.\n",
                   spl->full_scale_spl_db, spl_source(*spl), spl->measured_level_dbfs,
                   spl->date.empty() ? "" : ", " + spl->date, spl->enabled ? "dB SPL" : "digital units (dBFS)");
}

} // namespace

std::string describe_measurement_settings(const project::Project& project, const project::Settings& settings,
                                          const app::WindowState& windows, std::size_t index) {
    const Driver& driver = project.speakers.at(index);
    std::string text = sformat("## {} — measurement settings\n\nMeasurements: {}.\n", driver_label(project, index),
                               measurement_summary(driver));
    if (!project.is_room_calibration())
        text += timing_lines(driver, windows.speaker_ir_windows.at(index).sync_delay_compensation);
    text += calibration_lines(driver, settings) + sweep_line(driver, settings.audio_settings.sample_rate) +
            harmonic_window_line(driver.harmonic_window);
    return text + sformat("Level offset: {:+.1} dB.\n", driver.level_offset_db) + spl_line(driver.spl_calibration);
}

std::string join_or_none(std::span<const std::string> texts) {
    return texts.empty() ? "none" : join(texts, ", ");
}

ToolOutcome get_measurement_settings(const MeasurementToolCall& call) {
    const MeasurementToolsSlice& slice = call.slice;
    const Result<std::size_t> index = resolve_driver_param(slice.project, call.params);
    if (!index)
        return fail(index.error());
    return describe_measurement_settings(slice.project, slice.settings, slice.windows, *index);
}

} // namespace korvel::agent
