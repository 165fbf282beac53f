#include "agent/measurements/settings_request.h"
#include "base/numeric.h"

#include "agent/measurements/measurement_words.h"
#include "agent/measurements/settings_report.h"
#include "app/distortion_ir.h"
#include "app/drivers/delay_sync.h"
#include "app/measurements/driver_calibrations.h"
#include "app/measurements/sweep_rules.h"
#include "app/state/window_state.h"
#include "base/unicode.h"
#include "project/settings/settings.h"

#include <algorithm>
#include <cmath>

namespace korvel::agent {
namespace {

using project::Driver;

bool any_given(const ParamReader& read, std::initializer_list<std::string_view> keys) {
    return std::ranges::any_of(keys, [&](std::string_view key) { return read.given(key); });
}

Status check_keys_apply(const ParamReader& read, const MeasurementToolsSlice& slice, std::size_t driver_index) {
    if (slice.project.is_room_calibration() &&
        any_given(read, {"ir_window", "adaptive_window", "window_start_ms", "window_stop_ms", "window_action",
                         "delay_compensation_ms", "auto_detect_delay", "sync_delay_to_all", "timing_rebuilt"}))
        return fail("In Room Calibration mode, the measurements have no IR window or delay compensation of their own.");
    if (ir_window_is_busy(slice.windows, slice.ir_sessions, driver_index) &&
        any_given(read, {"sweep_start_hz", "sweep_end_hz", "sweep_duration_s", "sweep_level_db", "sweep_averages",
                         "output_channel"}))
        return fail("A measurement is running for this driver: change the sweep once it ends.");
    return {};
}

std::optional<WindowAction> read_window_action(ParamReader& read) {
    const std::optional<std::string> word = read.text("window_action");
    if (!word)
        return std::nullopt;
    if (word != "auto" && word != "reset")
        return read.refuse(fail(R"(window_action "{}": "auto" (Auto Set Window) or "reset" (the whole IR).)", *word));
    return word == "auto" ? WindowAction::Auto : WindowAction::Reset;
}

void read_time_window(ParamReader& read, const Driver& driver, SettingsRequest& request) {
    // Without a measurement, that is the reason to give, and not a range from 0 to 0.
    const bool measured = app::has_ir(driver);
    const auto read_bound = [&](std::string_view key) {
        return measured ? read.number(key, {0.0, app::ir_length_ms(driver)}, " ms (the IR's length)")
                        : read.number(key);
    };
    request.ir_window = read.flag("ir_window");
    request.adaptive_window = read.flag("adaptive_window");
    request.window_start_ms = read_bound("window_start_ms");
    request.window_stop_ms = read_bound("window_stop_ms");
    request.window_action = read_window_action(read);
    if (!measured &&
        (request.window_action || request.adaptive_window || request.window_start_ms || request.window_stop_ms))
        read.refuse(fail("The driver has no measurement: no IR window to set yet."));
}

void read_timing(ParamReader& read, const project::Project& project, SettingsRequest& request) {
    request.delay_compensation_ms = read.number("delay_compensation_ms", app::delay_compensation_range_ms, " ms");
    request.auto_detect_delay = read.flag("auto_detect_delay").value_or(false);
    if (request.auto_detect_delay && request.delay_compensation_ms)
        read.refuse(fail("auto_detect_delay or delay_compensation_ms, not both."));
    if (request.auto_detect_delay && std::ranges::none_of(project.drivers(), app::has_ir))
        read.refuse(fail("No driver has a measurement: no delay to detect yet."));
    request.sync_delay_to_all = read.flag("sync_delay_to_all");
    request.timing_rebuilt = read.flag("timing_rebuilt");
}

/// An entry of exactly that name wins over one that differs in case; null without either.
template <class Calibration>
const Calibration* find_calibration(const std::vector<Calibration>& library, const std::string& name) {
    auto found = std::ranges::find(library, name, &Calibration::name);
    if (found == library.end())
        found = std::ranges::find(library, to_lower(name), [](const Calibration& each) { return to_lower(each.name); });
    return found == library.end() ? nullptr : &*found;
}

Result<CalibrationChoice> choose_microphone(const std::string& name, const project::CalibrationLibraries& libraries) {
    if (to_lower(name) == "none")
        return CalibrationChoice{};
    if (const project::MicCalibration* found = find_calibration(libraries.mic_calibrations, name))
        return CalibrationChoice{found->name};
    return fail("No microphone calibration is named \"{}\": the available ones are {} (import one in Settings > "
                "Measurement Calibration).",
                name, calibration_names(libraries.mic_calibrations));
}

Result<CalibrationChoice> choose_soundcard(const std::string& name, const project::CalibrationLibraries& libraries,
                                           const Driver& driver) {
    if (to_lower(name) == "none")
        return CalibrationChoice{};
    const project::SoundcardCalibration* found = find_calibration(libraries.soundcard_calibrations, name);
    if (!found)
        return fail("No soundcard calibration is named \"{}\": the available ones are {} (measure one in Settings > "
                    "Measurement Calibration).",
                    name, calibration_names(libraries.soundcard_calibrations));
    if (!app::soundcard_calibration_fits(driver, *found))
        return fail("\"{}\" was measured at {:.0} Hz, while this driver's measurements are at {} Hz: a soundcard "
                    "calibration only corrects captures made at its own sample rate.",
                    found->name, found->sample_rate, driver.init_fs);
    return CalibrationChoice{found->name};
}

Result<std::uint32_t> whole_averages(double averages) {
    if (!is_whole(averages))
        return fail("sweep_averages: a whole number, 1 to 16.");
    return static_cast<std::uint32_t>(averages);
}

/// An end from half an octave above the start to the top that the rate plays, or 0 for Auto.
Result<double> sweep_end_to_store(double end_hz, double start_hz, std::uint32_t sample_rate) {
    if (end_hz == 0.0)
        return 0.0;
    const double top_hz = app::sweep_top_hz(sample_rate);
    const app::OrderedEnds ends = app::sweep_frequency_ends(app::sweep_start_range_hz, top_hz);
    if (!(ends.hold(start_hz, end_hz) && end_hz <= top_hz))
        return fail("sweep_end_hz {}: 0 (auto, near Nyquist), or from {:.0} Hz (half an octave above the start) to "
                    "{:.0} Hz.",
                    end_hz, ends.least_high(start_hz), top_hz);
    return app::stored_sweep_end_hz(end_hz, top_hz);
}

Result<std::size_t> output_channel_index(double channel, const project::AudioSettings& audio) {
    const double outputs = std::max(1.0, static_cast<double>(audio.output_channels));
    if (!is_whole(channel) || channel < 1.0 || channel > outputs)
        return fail("output_channel: 1 to {} (the interface's outputs).", outputs);
    const std::size_t index = static_cast<std::size_t>(channel) - 1;
    if (index == app::timing_reference_output(audio))
        return fail("output_channel {}: the timing reference's output.", channel);
    return index;
}

/// The start that an end given alone is held above: the higher of the driver's and its open window's, which both
/// take the end.
double kept_sweep_start_hz(const MeasurementToolsSlice& slice, std::size_t driver_index) {
    const double driver_start_hz = slice.project.speakers.at(driver_index).sweep_params.start_freq;
    const app::DriverIRWindow& record = slice.windows.speaker_ir_windows.at(driver_index);
    return record.is_open ? std::max(driver_start_hz, record.capture.sweep_params.start_freq) : driver_start_hz;
}

SweepRequest read_sweep(ParamReader& read, double kept_start_hz, const project::AudioSettings& audio) {
    SweepRequest sweep;
    sweep.start_hz = read.number("sweep_start_hz", app::sweep_start_range_hz, " Hz");
    sweep.duration_s = read.number("sweep_duration_s", app::sweep_duration_range_s, " s");
    sweep.level_db = read.number("sweep_level_db", app::sweep_level_range_db, " dBFS");
    if (const std::optional<double> averages = read.number("sweep_averages", app::sweep_averages_range))
        sweep.averages = read.take(whole_averages(*averages));
    if (const std::optional<double> end_hz = read.number("sweep_end_hz"))
        sweep.end_hz =
            read.take(sweep_end_to_store(*end_hz, sweep.start_hz.value_or(kept_start_hz), audio.sample_rate));
    if (const std::optional<double> channel = read.number("output_channel"))
        sweep.output_channel = read.take(output_channel_index(*channel, audio));
    return sweep;
}

Result<dsp::HarmonicWindow> read_harmonic_window(const Json& given, const dsp::HarmonicWindow& current) {
    ParamReader read(given, wording::measurements);
    const std::optional<bool> manual = read.flag("manual");
    const std::optional<double> start_ms = read.number("start_ms", app::harmonic_window_range_ms, " ms");
    const std::optional<double> stop_ms = read.number("stop_ms", app::harmonic_window_range_ms, " ms");
    const std::optional<bool> adaptive = read.flag("adaptive");
    if (read.failed())
        return read.refusal();
    const dsp::HarmonicWindow window{.manual = start_ms || stop_ms || manual.value_or(current.manual),
                                     .start_ms = start_ms.value_or(current.start_ms),
                                     .stop_ms = stop_ms.value_or(current.stop_ms),
                                     .smart = adaptive.value_or(current.smart)};
    if (const app::OrderedEnds& ends = app::harmonic_window_ends;
        (start_ms || stop_ms) && !ends.hold(window.start_ms, window.stop_ms))
        return fail(ends.refusal("harmonic_window.start_ms", window.start_ms, "harmonic_window.stop_ms", window.stop_ms,
                                 " ms"));
    return window;
}

} // namespace

Result<SettingsRequest> read_settings_request(const MeasurementToolCall& call, std::size_t driver_index) {
    const MeasurementToolsSlice& slice = call.slice;
    const Driver& driver = slice.project.speakers.at(driver_index);
    const project::Settings& settings = slice.settings;
    ParamReader read(call.params, wording::measurements);
    SettingsRequest request;
    read.check(check_keys_apply(read, slice, driver_index));
    read_time_window(read, driver, request);
    read_timing(read, slice.project, request);
    if (const std::optional<std::string> name = read.text("mic_calibration"))
        request.mic_calibration = read.take(choose_microphone(*name, settings));
    if (const std::optional<std::string> name = read.text("soundcard_calibration"))
        request.soundcard_calibration = read.take(choose_soundcard(*name, settings, driver));
    request.sweep = read_sweep(read, kept_sweep_start_hz(slice, driver_index), settings.audio_settings);
    if (read.given("harmonic_window"))
        request.harmonic_window = read.take(read_harmonic_window(read["harmonic_window"], driver.harmonic_window));
    request.level_offset_db = read.number("level_offset_db", app::level_offset_range_db, " dB");
    if (read.failed())
        return read.refusal();
    return request;
}

} // namespace korvel::agent
