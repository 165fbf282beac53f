#include "agent/devices/audio_setup.h"

#include "agent/measurements/measurement_words.h"
#include "app/calibration/loopback.h"
#include "app/measurements/sweep_rules.h"
#include "capture/audio_manager.h"

#include <algorithm>
#include <ranges>

namespace korvel::agent {
namespace {

using capture::AudioDeviceInfo;
using capture::Direction;
using capture::InitializationState;
using project::TimingReferenceMode;

std::string describe_audio_device(const AudioDeviceInfo& device) {
    const std::vector<std::uint32_t> rates = device.sample_rates();
    return sformat("- \"{}\"{}: {} channels; {} Hz", device.name, device.is_default ? " (system default)" : "",
                   device.max_channels(), rates.empty() ? "rates unknown" : number_list(rates));
}

std::string describe_default_calibration(const std::optional<std::string>& name) {
    return name ? sformat("\"{}\"", *name) : "none";
}

std::string timing_reference_text(const project::AudioSettings& audio) {
    switch (audio.timing_reference_mode) {
    case TimingReferenceMode::None: break;
    case TimingReferenceMode::Electric:
        return sformat("electric (loopback): reference output {}, reference input {}, level {:.1} dB",
                       audio.timing_ref_electric_output_channel + 1, audio.timing_ref_electric_input_channel + 1,
                       audio.timing_ref_electric_level_db);
    case TimingReferenceMode::Acoustic:
        return sformat("acoustic (5-20 kHz chirp): reference output {}, level {:.1} dB",
                       audio.timing_ref_acoustic_output_channel + 1, audio.timing_ref_acoustic_level_db);
    }
    return "none";
}

std::string device_section(const capture::AudioManager& audio) {
    std::string text = "\n### Devices\nInputs:\n";
    for (const AudioDeviceInfo& device : audio.devices(Direction::Input))
        text += describe_audio_device(device) + "\n";
    text += "Outputs:\n";
    for (const AudioDeviceInfo& device : audio.devices(Direction::Output))
        text += describe_audio_device(device) + "\n";
    return text + "\n";
}

} // namespace

bool devices_being_listed(const capture::AudioManager& audio) {
    return audio.initialization_state() == InitializationState::InProgress;
}

std::string quoted_names(std::span<const std::string> names) {
    std::vector<std::string> quoted;
    for (const std::string& name : names)
        quoted.push_back(sformat("\"{}\"", name));
    return join(quoted, ", ");
}

std::string number_list(std::span<const std::uint32_t> numbers) {
    return join(numbers | std::views::transform([](std::uint32_t number) { return sformat("{}", number); }), ", ");
}

std::string describe_calibrations_for_assistant(const project::CalibrationLibraries& libraries,
                                                const app::LoopbackCalibration& loopback) {
    std::vector<std::string> microphones;
    for (const project::MicCalibration& calibration : libraries.mic_calibrations)
        microphones.push_back(sformat("\"{}\"", calibration.name));
    std::vector<std::string> soundcards;
    for (const project::SoundcardCalibration& calibration : libraries.soundcard_calibrations)
        soundcards.push_back(sformat("\"{}\" ({:.0} Hz)", calibration.name, calibration.sample_rate));
    std::string_view under_way;
    if (loopback.engine.measuring())
        under_way = "\n- A soundcard calibration measurement is running.";
    else if (loopback.engine.result)
        under_way = "\n- A soundcard calibration measurement waits to be saved or discarded in Settings > Measurement "
                    "Calibration.";
    return sformat("### Calibrations\n- Microphone calibrations: {}; default for new drivers: {}\n- Soundcard "
                   "calibrations: {}; default for new drivers: {}\n- Soundcard calibration channels: output {}, input "
                   "{}{}",
                   microphones.empty() ? "none" : join(microphones, ", "),
                   describe_default_calibration(libraries.default_mic_calibration),
                   soundcards.empty() ? "none" : join(soundcards, ", "),
                   describe_default_calibration(libraries.default_soundcard_calibration),
                   loopback.engine.output_channel + 1, loopback.input_channel + 1, under_way);
}

std::string describe_audio_setup(const capture::AudioManager& audio, const project::CalibrationLibraries& libraries,
                                 const app::LoopbackCalibration& loopback) {
    const project::AudioSettings& settings = audio.settings;
    std::string text = "## Audio setup\n";
    switch (audio.initialization_state()) {
    case InitializationState::NotStarted:
        return text + "Korvel's audio system is not started.\n\n" +
               describe_calibrations_for_assistant(libraries, loopback);
    case InitializationState::Failed:
        return sformat("{}The audio system is not available: {}.\n\n{}", text, audio.initialization_error().en,
                       describe_calibrations_for_assistant(libraries, loopback));
    case InitializationState::InProgress:
        text += "The audio devices are still being listed: ask again in a few seconds.\n";
        break;
    case InitializationState::Done: break;
    }
    const std::vector<std::string> hosts = audio.hosts();
    const std::vector<std::uint32_t> rates = audio.get_supported_sample_rates_for_current_device();
    const double buffer_ms = 1000.0 * settings.buffer_size / std::max(settings.sample_rate, 1u);
    const Status valid = audio.get_validation_result_for_ui();
    sformat_to(text, "- Host: {} (available: {})\n", audio.host_name(), hosts.empty() ? "—" : join(hosts, ", "));
    sformat_to(text, "- Input device: \"{}\", {} channel(s) in use\n- Output device: \"{}\", {} channel(s) in use\n",
               settings.input_device_name.value_or("none"), settings.input_channels,
               settings.output_device_name.value_or("none"), settings.output_channels);
    sformat_to(text, "- Sample rate: {} Hz (supported: {}); buffer {} samples ({:.1} ms)\n", settings.sample_rate,
               rates.empty() ? "unknown, the devices chosen are not available" : number_list(rates),
               settings.buffer_size, buffer_ms);
    sformat_to(text, "- Microphone: input channel {}; input gain compensation {:+.1} dB\n",
               settings.measurement_input_channel + 1, settings.input_gain_compensation_db);
    sformat_to(text, "- Timing reference: {}; manual offset {:.1} ms\n", timing_reference_text(settings),
               settings.timing_ref_offset_ms);
    const project::SweepParameters default_sweep{.start_freq = settings.default_sweep_start_freq,
                                                 .end_freq =
                                                     app::stored_default_sweep_end_hz(settings.default_sweep_end_freq)};
    sformat_to(text, "- Default sweep (new drivers): {:.1} s, {:.1} dBFS, from {:.0} Hz to {}{}\n",
               settings.default_sweep_duration_seconds, settings.default_sweep_level_db, default_sweep.start_freq,
               default_sweep.end_freq > 0.0 ? sformat("{:.0} Hz", default_sweep.end_freq)
                                            : std::string("auto (1/48 octave below Nyquist)"),
               played_end_note(default_sweep, settings.sample_rate));
    text += valid ? std::string("- The audio configuration is valid.\n")
                  : sformat("- The audio configuration is not valid: {}\n", valid.error());
    return text + device_section(audio) + describe_calibrations_for_assistant(libraries, loopback);
}

void ensure_audio_manager(capture::AudioManager& audio) {
    if (audio.initialization_state() == InitializationState::NotStarted)
        audio.reinitialize();
    audio.poll_async_initialization();
}

std::optional<std::size_t> read_channel_param(ParamReader& read, std::string_view key, std::size_t count) {
    if (count == 0)
        return read.given(key) ? read.refuse(fail("{}: no channel is available.", key)) : std::nullopt;
    if (const std::optional<std::int64_t> channel = read.whole(key, 1, static_cast<std::int64_t>(count)))
        return static_cast<std::size_t>(*channel - 1);
    return std::nullopt;
}

} // namespace korvel::agent
