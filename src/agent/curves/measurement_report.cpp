#include "agent/curves/measurement_report.h"

#include "agent/curves/measured_angles.h"
#include "agent/descriptions/filter_words.h"
#include "agent/measurements/measurement_words.h"
#include "agent/tools/driver_lookup.h"
#include "base/unicode.h"
#include "project/project.h"
#include "project/settings/settings.h"

namespace korvel::agent {
namespace {

using project::Driver;
using project::OffAxisMeasurement;

std::string source_words(const OffAxisMeasurement& measurement) {
    if (!measurement.ir_captured_via_software)
        return "imported";
    return sformat("measured by Korvel (sweep {:.0}–{:.0} Hz, {:.1} s{}{})", measurement.ess_start_freq_hz,
                   measurement.ess_end_freq_hz, measurement.ess_duration_seconds,
                   measurement.sweep_level_db != 0.0 ? sformat(", {:.1} dBFS", measurement.sweep_level_db) : "",
                   measurement.sweep_averages != 0 ? sformat(", {} average(s)", measurement.sweep_averages) : "");
}

std::string_view distortion_words(const OffAxisMeasurement& measurement) {
    if (!measurement.ir_captured_via_software)
        return "none (imported)";
    if (measurement.dist_spk_ir.empty() || measurement.thd_raw.empty())
        return "not analysed yet (analysed while the THD graph is shown)";
    return measurement.hdn_raw.empty() ? "THD analysed" : "THD and harmonics analysed";
}

std::string measurement_lines(const project::Project& project, const Driver& driver,
                              const OffAxisMeasurement& measurement) {
    std::string text;
    if (measurement.measured_angle_deg)
        sformat_to(text, "- Angle the turntable reported: {:.1}°\n", *measurement.measured_angle_deg);
    if (driver.selected() && engine::angles_of(*driver.selected()) == engine::angles_of(measurement))
        text += "- This is the driver's current measurement (shown, and used to design its filters)\n";
    const std::size_t samples = measurement.raw_spk_ir.size();
    sformat_to(text,
               "- Impulse response: {} samples ({:.1} ms) at {} Hz (the driver's measurement rate; Korvel works at {} "
               "Hz)\n- Source: {}\n",
               samples, static_cast<double>(samples) / std::max(static_cast<double>(driver.init_fs), 1.0) * 1000.0,
               driver.init_fs, project.sample_rate(), source_words(measurement));
    if (measurement.mirrored_by_symmetry)
        text += "- Made by symmetry from the measurement at the opposite angle\n";
    if (!measurement.spliced_ir.empty())
        text += "- Near-field / far-field spliced (the splice is used in place of the raw IR)\n";
    return text + sformat("- Distortion: {}\n", distortion_words(measurement));
}

std::string window_lines(const Driver& driver) {
    const dsp::HarmonicWindow& harmonic = driver.harmonic_window;
    return sformat("- IR window: {}, {:.2} to {:.2} ms, adaptive window {}\n- Delay compensation: {:.3} ms\n"
                   "- Harmonic window: {}\n",
                   on_off(driver.ir_window_enabled), driver.window_start_ms, driver.window_stop_ms,
                   on_off(driver.smart_window), driver.delay_compensation_ms,
                   harmonic.manual ? sformat("set by hand, {:.2} to {:.2} ms, adaptive {}", harmonic.start_ms,
                                             harmonic.stop_ms, on_off(harmonic.smart))
                                   : "automatic");
}

std::string spl_words(const std::optional<project::SplCalibration>& spl) {
    if (!spl)
        return "none (levels are relative)";
    return sformat("{}, full scale = {:.1} dB SPL ({}, reference {:.1} dB SPL)", on_off(spl->enabled),
                   spl->full_scale_spl_db,
                   spl->method == project::SplCalibrationMethod::Calibrator ? "Calibrator" : "SoundLevelMeter",
                   spl->reference_spl_db);
}

std::string calibration_lines(const Driver& driver) {
    const auto name = [](const auto& calibration) { return calibration ? calibration->name : "none"; };
    std::string text = sformat("- Microphone calibration: {}\n- Soundcard calibration: {}\n- SPL calibration: {}\n",
                               name(driver.mic_calibration_full), name(driver.soundcard_calibration_full),
                               spl_words(driver.spl_calibration));
    if (driver.level_offset_db != 0.0)
        sformat_to(text, "- Level offset: {:+.1} dB\n", driver.level_offset_db);
    return text;
}

std::string setup_lines(const project::Project& project, const Driver& driver, std::uint32_t sample_rate) {
    const project::SweepParameters& sweep = driver.sweep_params;
    std::string text =
        sformat("- Sweep for its next measurement: {}, {} average(s); output channel {}\n",
                describe_sweep(sweep, sample_rate), sweep.averages, driver.measurement_output_channel + 1);
    if (driver.enclosure_id) {
        const project::Enclosure* enclosure = project.speaker_geometry.find_enclosure(*driver.enclosure_id);
        sformat_to(text, "- Enclosure: {} (its geometry corrects the polar measurements)\n",
                   enclosure ? enclosure->name : sformat("#{}", *driver.enclosure_id));
    }
    if (driver.timing_rebuilt)
        text += "- Timing rebuilt from the microphone's position (the measurements carried no time of flight)\n";
    if (driver.nearfield_splice)
        text += "- Has a near-field splice project\n";
    if (!trim(driver.measurement_notes).empty())
        sformat_to(text, "- Notes: {}\n", driver.measurement_notes);
    return text;
}

} // namespace

ToolOutcome get_measurement(const CurveToolCall& call) {
    const project::Project& project = call.slice.project;
    ParamReader read(call.params, wording::curves);
    const std::optional<std::size_t> index = read.take(resolve_driver_param(project, call.params));
    const std::optional<engine::AnglePair> angles = read_angle_params(read);
    if (read.failed())
        return read.refusal();
    const auto found = find_measurement_at_angle(project, *index, angles);
    if (!found)
        return fail(found.error());

    const Driver& driver = project.speakers[*index];
    return sformat("# {}: measurement {}\n- The driver's measurements: {}\n{}\n"
                   "## The driver's measurement settings (all its measurements)\n{}{}{}",
                   driver_label(project, *index), angle_phrase(engine::angles_of(**found)),
                   describe_measured_angles(measured_directions(driver)), measurement_lines(project, driver, **found),
                   window_lines(driver), calibration_lines(driver),
                   setup_lines(project, driver, call.slice.settings.audio_settings.sample_rate));
}

std::string describe_sweep(const project::SweepParameters& sweep, std::uint32_t sample_rate) {
    return sformat("{:.1} s, {:.1} dBFS, {:.0} Hz to {}{}", sweep.duration_seconds, sweep.level_db, sweep.start_freq,
                   sweep.end_freq > 0.0 ? sformat("{:.0} Hz", sweep.end_freq) : "Nyquist",
                   played_end_note(sweep, sample_rate));
}

} // namespace korvel::agent
