#include "agent/devices/audio_setup.h"
#include "agent/devices/device_tools.h"
#include "agent/measurements/measure_tool.h"
#include "agent/tools/change.h"
#include "agent/tools/questions.h"

#include "app/calibration/libraries.h"
#include "app/calibration/loopback.h"
#include "app/state/state_store.h"
#include "app/state/window_state.h"
#include "base/unicode.h"
#include "capture/failure_clause.h"

namespace korvel::agent {
namespace {

using capture::InitializationState;

/// What the user allowed: a loopback sweep from one output into one input, kept under a name.
struct SoundcardCalibrationJob {
    std::string name;
    std::size_t output_channel = 0;
    std::size_t input_channel = 0;
    bool make_default = false;

    ToolOutcome start(const DeviceToolsSlice& slice) const {
        app::LoopbackCalibration& loopback = slice.loopback;
        // A run that is under way keeps its channels and sweep; the job follows it.
        if (!loopback.engine.measuring()) {
            loopback.engine.output_channel = output_channel;
            loopback.input_channel = input_channel;
            slice.windows.settings_tab = app::settings_tab::calibration;
            slice.windows.settings_open = true;
            if (const Status started = app::start_soundcard_calibration(loopback, slice.audio, slice.toasts);
                !started) {
                const std::string_view said = capture::failure_clause(started.error());
                return fail("The measurement could not start{}.", said.empty() ? "" : sformat(": {}", said));
            }
        }
        return Follow{[job = *this, slice](Duration) { return job.poll(slice); }};
    }

    std::optional<Reply> poll(const DeviceToolsSlice& slice) const {
        const capture::CaptureEngine& engine = slice.loopback.engine;
        if (engine.measuring())
            return std::nullopt;
        if (!engine.result) {
            const std::string_view said = capture::failure_clause(engine.failure_reply);
            return fail("Nothing was measured: {}.",
                        said.empty() ? "the sweep was stopped, or rejected (clipping, or a low level); Korvel shows why"
                                     : said);
        }
        if (app::has_calibration(slice.settings, app::CalibrationKind::Soundcard, name))
            return fail("Measured, but a calibration named \"{}\" appeared meanwhile: the user names and saves it in "
                        "Settings > Measurement Calibration.",
                        name);
        const app::SavedSoundcardCalibration saved =
            app::save_soundcard_calibration(slice.loopback, slice.settings, name);
        if (!saved.calibration)
            return fail("The measurement could not be saved as \"{}\": the user saves it in Settings > Measurement "
                        "Calibration.",
                        name);
        slice.report(saved.changed);
        const std::string length =
            sformat("{} samples at {:.0} Hz", saved.calibration->raw_ir.size(), saved.calibration->sample_rate);
        if (make_default)
            slice.settings.default_soundcard_calibration = name;
        const std::optional<std::string> unsaved = settings_kept_for_this_run_only(slice.save_state);
        return sformat("{} the soundcard calibration \"{}\" ({}){}.{} Each driver picks it in its IR window; it "
                       "corrects measurements made at that sample rate.\n\n{}",
                       unsaved ? "Measured" : "Measured and saved", name, length,
                       make_default ? ", the default for new drivers" : "", unsaved ? " " + *unsaved : "",
                       describe_calibrations_for_assistant(slice.settings, slice.loopback));
    }
};

Question calibration_question(const DeviceToolCall& call, SoundcardCalibrationJob job) {
    const project::AudioSettings& audio = call.slice.settings.audio_settings;
    const int seconds = static_cast<int>(app::loopback_sweep_seconds);
    Phrase text = phrase(
        "{}\n{}", "{}\n{}",
        phrase(
            "{} wants to measure the audio interface's own response, as the soundcard calibration \"{}\": a {} s "
            "sweep on output {}, recorded on input {}.",
            "{} veut mesurer la réponse propre de l'interface audio, comme calibration de carte son «\u00a0{}\u00a0»\u00a0: un "
            "sweep de {} s sur la sortie {}, enregistré sur l'entrée {}.",
            call.client, escape_invisible(job.name), seconds, job.output_channel + 1, job.input_channel + 1),
        Phrase("Connect that output directly to that input with a cable, nothing else, before allowing.",
               "Reliez directement cette sortie à cette entrée par un câble, sans rien d'autre, avant d'autoriser."));
    Phrase details = phrase("{}\n{}\n{}", "{}\n{}\n{}",
                            phrase("Output: {}, channel {}", "Sortie\u00a0: {}, canal {}",
                                   audio_device_for_user(audio.output_device_name), job.output_channel + 1),
                            phrase("Input: {}, channel {}", "Entrée\u00a0: {}, canal {}",
                                   audio_device_for_user(audio.input_device_name), job.input_channel + 1),
                            phrase("Sweep: {:.1} dB, {} s, at {} Hz", "Sweep\u00a0: {:.1} dB, {} s, à {} Hz",
                                   call.slice.loopback.engine.sweep_params.level_db, seconds, audio.sample_rate));
    return {std::move(text), std::move(details),
            [job = std::move(job), slice = call.slice] { return job.start(slice); }};
}

Status check_audio_ready(const DeviceToolsSlice& slice) {
    if (!slice.audio.audio_devices_available())
        return fail("No audio system is available on this computer.");
    ensure_audio_manager(slice.audio);
    if (slice.audio.initialization_state() == InitializationState::InProgress)
        return fail("The audio devices are still being listed: ask again in a few seconds.");
    for (const auto& [direction, word] :
         {std::pair{capture::Direction::Input, "input"}, {capture::Direction::Output, "output"}})
        if (slice.audio.devices(direction).empty())
            return fail("No audio {} device is listed: connect the audio interface, then ask again.", word);
    const project::AudioSettings& audio = slice.settings.audio_settings;
    if (audio.input_channels == 0 || audio.output_channels == 0)
        return fail("No audio device is set up: set the input and output devices first (set_audio_setup).");
    if (const Status devices = audio_setup_can_measure(slice.audio); !devices)
        return fail(devices.error());
    if (slice.loopback.engine.measuring() || slice.audio.capture_active())
        return fail("A measurement is already running.");
    if (slice.loopback.engine.result)
        return fail("A soundcard calibration measurement waits to be saved or discarded in Settings > Measurement "
                    "Calibration: the user does it first.");
    return {};
}

/// A channel that is not given is the one of the last calibration, if it is still in use.
std::size_t last_channel_in_use(std::size_t last, std::size_t count) {
    return std::min(last, count - 1);
}

ToolOutcome measure_soundcard_calibration(const DeviceToolCall& call) {
    ParamReader read(call.params, wording::devices);
    const std::optional<std::string> name = read.name("name");
    if (read.failed())
        return read.refusal();
    if (!name || name->empty())
        return fail("name: the calibration's name, e.g. the interface's model.");
    if (app::has_calibration(call.slice.settings, app::CalibrationKind::Soundcard, *name))
        return fail("A soundcard calibration is already named \"{}\": choose another name.", *name);
    const bool make_default = read.flag("make_default").value_or(false);
    if (read.failed())
        return read.refusal();
    if (const Status ready = check_audio_ready(call.slice); !ready)
        return fail(ready.error());

    const project::AudioSettings& audio = call.slice.settings.audio_settings;
    const std::optional<std::size_t> output = read_channel_param(read, "output_channel", audio.output_channels);
    const std::optional<std::size_t> input = read_channel_param(read, "input_channel", audio.input_channels);
    if (read.failed())
        return read.refusal();
    const app::LoopbackCalibration& loopback = call.slice.loopback;
    return calibration_question(
        call, {*name, output.value_or(last_channel_in_use(loopback.engine.output_channel, audio.output_channels)),
               input.value_or(last_channel_in_use(loopback.input_channel, audio.input_channels)), make_default});
}

} // namespace

std::vector<ToolOf<DeviceToolsSlice>> soundcard_calibration_tools() {
    return {
        {.name = "measure_soundcard_calibration",
         .title = "Soundcard calibration",
         .hints = Hints::ChangeOpenWorld,
         .gate = Gate::AllowChanges,
         .description =
             "Measure the audio interface's own response through a loopback cable (an output wired straight to an input), as Settings > Measurement Calibration does, and save it as a soundcard calibration. It plays a 5 s sweep: Korvel asks the user first (tell them to cable the loopback and nothing else); the answer comes when the measurement ends",
         .fields =
             {{"name", kind::string, "The calibration's name (new), e.g. the interface's model", Presence::Required},
              {"output_channel", kind::u16, "Output channel cabled to the input, from 1 (default: the last used)"},
              {"input_channel", kind::u16, "Input channel the output is cabled to, from 1 (default: the last used)"},
              {"make_default", kind::boolean, "Make it the default soundcard calibration for new drivers"}},
         .handler = measure_soundcard_calibration},
    };
}

} // namespace korvel::agent
