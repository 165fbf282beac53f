#include "agent/devices/audio_setup.h"

#include "agent/tools/change.h"
#include "app/calibration/loopback.h"
#include "app/measurements/sweep_rules.h"
#include "app/settings/audio_rules.h"
#include "app/settings/settings_table.h"
#include "base/unicode.h"
#include "capture/audio_manager.h"
#include "project/settings/settings.h"

#include <algorithm>

namespace korvel::agent {
namespace {

using capture::AudioDeviceInfo;
using capture::Direction;
using capture::InitializationState;
using project::TimingReferenceMode;

/// How long a tool waits for the devices to be listed before it answers with what is known.
constexpr Duration listing_patience = std::chrono::seconds(20);

// ---- Reading a change ----

/// The settings that are checked before anything is applied, in that order, with the unit of their refusal.
struct CheckedSetting {
    std::string_view key;
    std::string_view unit;
};
constexpr CheckedSetting checked_settings[] = {
    {"input_gain_compensation_db", " dB"}, {"timing_reference", ""},
    {"timing_offset_ms", " ms"},           {"sweep_duration_s", " s"},
    {"sweep_level_dbfs", " dBFS"},         {"sweep_start_hz", " Hz"},
    {"sweep_end_hz", " Hz (0: auto)"},
};

/// The keys that need the devices: everything but the default calibrations.
constexpr std::string_view audio_keys[] = {
    "host",
    "input_device",
    "output_device",
    "sample_rate_hz",
    "buffer_size",
    "input_channels",
    "output_channels",
    "mic_input_channel",
    "reference_output_channel",
    "reference_input_channel",
    "reference_level_db",
    "input_gain_compensation_db",
    "timing_reference",
    "timing_offset_ms",
    "sweep_duration_s",
    "sweep_level_dbfs",
    "sweep_start_hz",
    "sweep_end_hz",
};

/// What `set_audio_setup` has checked, and the changes that it could already make.
struct PendingAudioSetup {
    Json params;
    std::vector<std::pair<const app::Setting*, double>> settings; ///< Numbers and the timing reference.
    std::optional<std::uint32_t> buffer_size;
    std::optional<std::uint32_t> sample_rate_hz;
    std::optional<std::string> host;
    std::optional<std::string> input_device;
    std::optional<std::string> output_device;
    /// A default calibration to store, or to clear with an empty name.
    std::optional<std::optional<std::string>> default_mic_calibration;
    std::optional<std::optional<std::string>> default_soundcard_calibration;
    std::vector<std::string> calibration_changes;
};

template <class Calibration>
Result<std::optional<std::string>> find_calibration(const std::vector<Calibration>& library, std::string_view given,
                                                    std::string_view kind) {
    if (given.empty() || to_lower(given) == "none")
        return std::optional<std::string>();
    const auto exact = std::ranges::find(library, given, &Calibration::name);
    if (exact != library.end())
        return std::optional(exact->name);
    const auto alike = std::ranges::find_if(
        library, [&](const Calibration& calibration) { return to_lower(calibration.name) == to_lower(given); });
    if (alike != library.end())
        return std::optional(alike->name);
    std::vector<std::string> names;
    std::ranges::transform(library, std::back_inserter(names), &Calibration::name);
    return fail("No {} calibration named \"{}\" (available: {}).", kind, given,
                names.empty() ? "none" : join(names, ", "));
}

Result<PendingAudioSetup> read_audio_setup(const project::CalibrationLibraries& libraries, const Json& params) {
    ParamReader read(params, wording::devices);
    PendingAudioSetup pending{.params = params};
    for (const CheckedSetting& checked : checked_settings) {
        const app::Setting& row = app::setting(checked.key);
        std::optional<double> value;
        if (row.kind == app::SettingKind::Choice) {
            std::vector<std::string_view> names;
            std::ranges::transform(row.choices, std::back_inserter(names), &app::SettingChoice::name);
            if (const std::optional<std::size_t> index = read.choice(row.key, names))
                value = row.choices[*index].value;
        } else {
            value = read.number(row.key, row.range, checked.unit);
        }
        if (read.failed())
            return read.refusal();
        if (value)
            pending.settings.emplace_back(&row, *value);
    }
    if (const std::optional<std::int64_t> frames = read.whole("buffer_size", 1, 1'048'576)) {
        if (std::ranges::find(app::buffer_sizes, *frames) == app::buffer_sizes.end())
            return fail("buffer_size {}: one of [{}] samples.", *frames, number_list(app::buffer_sizes));
        pending.buffer_size = static_cast<std::uint32_t>(*frames);
    }
    if (const std::optional<std::string> given = read.text("default_mic_calibration")) {
        Result<std::optional<std::string>> name = find_calibration(libraries.mic_calibrations, *given, "microphone");
        if (!name)
            return fail(name.error());
        pending.default_mic_calibration = std::move(*name);
    }
    if (const std::optional<std::string> given = read.text("default_soundcard_calibration")) {
        Result<std::optional<std::string>> name =
            find_calibration(libraries.soundcard_calibrations, *given, "soundcard");
        if (!name)
            return fail(name.error());
        pending.default_soundcard_calibration = std::move(*name);
    }
    pending.host = read.text("host");
    pending.input_device = read.text("input_device");
    pending.output_device = read.text("output_device");
    if (const std::optional<std::int64_t> rate = read.whole("sample_rate_hz", 1, 1'000'000))
        pending.sample_rate_hz = static_cast<std::uint32_t>(*rate);
    if (read.failed())
        return read.refusal();
    return pending;
}

// ---- Applying it ----

Result<const AudioDeviceInfo*> find_audio_device(const std::vector<AudioDeviceInfo>& devices, std::string_view given,
                                                 std::string_view kind) {
    const auto exact = std::ranges::find(devices, given, &AudioDeviceInfo::name);
    if (exact != devices.end())
        return &*exact;
    std::vector<const AudioDeviceInfo*> matching;
    for (const AudioDeviceInfo& device : devices)
        if (to_lower(device.name).find(to_lower(given)) != std::string::npos)
            matching.push_back(&device);
    if (matching.size() == 1)
        return matching.front();
    std::vector<std::string> names;
    if (matching.empty()) {
        std::ranges::transform(devices, std::back_inserter(names), &AudioDeviceInfo::name);
        return fail("No {} device named \"{}\". Available: {}.", kind, given, quoted_names(names));
    }
    for (const AudioDeviceInfo* device : matching)
        names.push_back(device->name);
    return fail("\"{}\" matches several {} devices: {}.", given, kind, quoted_names(names));
}

/// The value that the change gives a setting of the table, if it gives one.
std::optional<double> given_setting(const PendingAudioSetup& pending, std::string_view key) {
    const auto found = std::ranges::find_if(pending.settings, [&](const auto& row) { return row.first->key == key; });
    return found == pending.settings.end() ? std::nullopt : std::optional(found->second);
}

/// Applies the changes one after the other, noting each; the first that fails stops it, and those before it stay.
class AudioSetupChange {
public:
    AudioSetupChange(const DeviceToolsSlice& slice, const PendingAudioSetup& pending)
        : values_(slice.values), audio_(slice.audio), settings_(slice.audio.settings), pending_(pending),
          read_(pending.params, wording::devices) {}

    Status apply() {
        for (Status (AudioSetupChange::*step)() :
             {&AudioSetupChange::host, &AudioSetupChange::input_device, &AudioSetupChange::output_device,
              &AudioSetupChange::sample_rate, &AudioSetupChange::buffer, &AudioSetupChange::input_channels,
              &AudioSetupChange::output_channels, &AudioSetupChange::microphone, &AudioSetupChange::gain,
              &AudioSetupChange::timing_reference, &AudioSetupChange::reference_channels,
              &AudioSetupChange::sweep_and_offset})
            if (const Status done = (this->*step)(); !done)
                return done;
        return {};
    }

    std::vector<std::string> notes;

private:
    std::optional<double> checked(std::string_view key) const { return given_setting(pending_, key); }

    /// Stores a setting of the table, rounded as the table says; gives the value stored.
    double store(std::string_view key, double value, std::string_view member = {}) {
        const app::Setting& row = app::setting(key, member);
        values_.set(row, value);
        return values_.get(row);
    }

    Status refusal() { return fail(read_.refusal().error()); }

    Status host() {
        if (!pending_.host)
            return {};
        const std::vector<std::string> hosts = audio_.hosts();
        if (to_lower(*pending_.host) != "alsa" || hosts.empty())
            return fail("No audio host named \"{}\" (available: {}).", *pending_.host,
                        join(std::vector<std::string>(hosts.size(), "ALSA"), ", "));
        if (to_lower(audio_.host_name()) == "alsa")
            return {};
        if (const Status switched = audio_.switch_host("ALSA"); !switched)
            return fail("The host could not be switched: {}", switched.error());
        audio_.mark_settings_changed();
        notes.push_back("host ALSA");
        return {};
    }

    Status input_device() {
        if (!pending_.input_device)
            return {};
        const Result<const AudioDeviceInfo*> device =
            find_audio_device(audio_.devices(Direction::Input), *pending_.input_device, "input");
        if (!device)
            return fail(device.error());
        const std::string name = (*device)->name;
        if (const std::optional<std::uint32_t> rate = audio_.on_input_device_changed(**device))
            notes.push_back(sformat("input device \"{}\" (sample rate adjusted to {} Hz)", name, *rate));
        else
            notes.push_back(sformat("input device \"{}\"", name));
        return {};
    }

    Status output_device() {
        if (!pending_.output_device)
            return {};
        const Result<const AudioDeviceInfo*> device =
            find_audio_device(audio_.devices(Direction::Output), *pending_.output_device, "output");
        if (!device)
            return fail(device.error());
        const std::string name = (*device)->name;
        audio_.set_output_device(name);
        notes.push_back(sformat("output device \"{}\"", name));
        return {};
    }

    Status sample_rate() {
        if (!pending_.sample_rate_hz)
            return {};
        const std::uint32_t rate = *pending_.sample_rate_hz;
        const std::vector<std::uint32_t> rates = audio_.get_supported_sample_rates_for_current_device();
        if (rates.empty())
            return fail("sample_rate_hz {}: the devices chosen are not available, so their rates are unknown.", rate);
        if (std::ranges::find(rates, rate) == rates.end())
            return fail("sample_rate_hz {}: the devices support {} Hz.", rate, number_list(rates));
        audio_.on_sample_rate_changed(rate);
        notes.push_back(sformat("sample rate {} Hz", rate));
        return {};
    }

    Status buffer() {
        if (!pending_.buffer_size)
            return {};
        audio_.set_buffer_size(*pending_.buffer_size);
        notes.push_back(sformat("buffer {} samples", *pending_.buffer_size));
        return {};
    }

    Status channels(Direction direction, std::string_view key, std::string_view kind, std::uint16_t& in_use) {
        if (!read_.given(key))
            return {};
        const std::optional<std::string>& chosen =
            direction == Direction::Input ? settings_.input_device_name : settings_.output_device_name;
        const std::vector<AudioDeviceInfo>& devices = audio_.devices(direction);
        const auto device = chosen ? std::ranges::find(devices, *chosen, &AudioDeviceInfo::name) : devices.end();
        if (device == devices.end())
            return fail("{}: pick the {} device first.", key, kind);
        const std::optional<std::int64_t> count = read_.whole(key, 1, app::usable_channels(*device));
        if (!count)
            return refusal();
        in_use = static_cast<std::uint16_t>(*count);
        audio_.mark_settings_changed();
        notes.push_back(sformat("{} {} channel(s)", kind, in_use));
        return {};
    }

    Status input_channels() { return channels(Direction::Input, "input_channels", "input", settings_.input_channels); }

    Status output_channels() {
        return channels(Direction::Output, "output_channels", "output", settings_.output_channels);
    }

    Status microphone() {
        if (!read_.given("mic_input_channel")) {
            app::keep_channel_in_use(settings_.measurement_input_channel, settings_.input_channels);
            return {};
        }
        const std::optional<std::size_t> channel =
            read_channel_param(read_, "mic_input_channel", settings_.input_channels);
        if (!channel)
            return refusal();
        settings_.measurement_input_channel = *channel;
        notes.push_back(sformat("microphone on input {}", *channel + 1));
        return {};
    }

    Status gain() {
        if (const std::optional<double> gain_db = checked("input_gain_compensation_db"))
            notes.push_back(
                sformat("input gain compensation {:+.1} dB", store("input_gain_compensation_db", *gain_db)));
        return {};
    }

    Status timing_reference() {
        const std::optional<double> mode = checked("timing_reference");
        if (!mode)
            return {};
        const auto chosen = static_cast<TimingReferenceMode>(*mode);
        if (chosen == TimingReferenceMode::Electric && !app::timing_reference_available(chosen, settings_))
            return fail("An electric timing reference needs at least 2 inputs and 2 outputs in use.");
        if (chosen == TimingReferenceMode::Acoustic && !app::timing_reference_available(chosen, settings_))
            return fail("An acoustic timing reference needs at least 1 input and 2 outputs in use.");
        store("timing_reference", *mode);
        notes.push_back(sformat("timing reference {}", values_.choice(app::setting("timing_reference"))->name));
        return {};
    }

    Status reference_output(std::size_t& channel) {
        if (!read_.given("reference_output_channel"))
            return {};
        const std::optional<std::size_t> read =
            read_channel_param(read_, "reference_output_channel", settings_.output_channels);
        if (!read)
            return refusal();
        channel = *read;
        notes.push_back(sformat("reference output {}", channel + 1));
        return {};
    }

    Status reference_level(std::string_view mode) {
        if (!read_.given("reference_level_db"))
            return {};
        const app::Setting& row = app::setting("reference_level_db", mode);
        const std::optional<double> level_db = read_.number("reference_level_db", row.range, row.unit);
        if (!level_db)
            return refusal();
        notes.push_back(sformat("reference level {:.1} dB", store("reference_level_db", *level_db, mode)));
        return {};
    }

    Status reference_channels() {
        switch (settings_.timing_reference_mode) {
        case TimingReferenceMode::Electric: {
            if (const Status output = reference_output(settings_.timing_ref_electric_output_channel); !output)
                return output;
            if (read_.given("reference_input_channel")) {
                const std::optional<std::size_t> channel =
                    read_channel_param(read_, "reference_input_channel", settings_.input_channels);
                if (!channel)
                    return refusal();
                settings_.timing_ref_electric_input_channel = *channel;
                notes.push_back(sformat("reference input {}", *channel + 1));
            }
            return reference_level("electric");
        }
        case TimingReferenceMode::Acoustic:
            if (const Status output = reference_output(settings_.timing_ref_acoustic_output_channel); !output)
                return output;
            if (read_.given("reference_input_channel"))
                return fail("reference_input_channel: the acoustic reference is recorded by the microphone; only the "
                            "electric one has its own input.");
            return reference_level("acoustic");
        case TimingReferenceMode::None: break;
        }
        for (const std::string_view key : {"reference_output_channel", "reference_input_channel", "reference_level_db"})
            if (read_.given(key))
                return fail("{}: no timing reference is set (timing_reference: electric or acoustic first).", key);
        return {};
    }

    Status sweep_and_offset() {
        if (const std::optional<double> offset_ms = checked("timing_offset_ms"))
            notes.push_back(sformat("timing offset {:.1} ms", store("timing_offset_ms", *offset_ms)));
        if (const std::optional<double> seconds = checked("sweep_duration_s"))
            notes.push_back(sformat("default sweep duration {:.1} s", store("sweep_duration_s", *seconds)));
        if (const std::optional<double> level_db = checked("sweep_level_dbfs"))
            notes.push_back(sformat("default sweep level {:.1} dBFS", store("sweep_level_dbfs", *level_db)));
        if (const std::optional<double> start_hz = checked("sweep_start_hz"))
            notes.push_back(sformat("default sweep start {:.0} Hz", store("sweep_start_hz", *start_hz)));
        if (const std::optional<double> end_hz = checked("sweep_end_hz")) {
            const double stored_hz = store("sweep_end_hz", *end_hz);
            notes.push_back(stored_hz == 0.0 ? std::string("default sweep end auto")
                                             : sformat("default sweep end {:.0} Hz", stored_hz));
        }
        return {};
    }

    const SettingValues& values_;
    capture::AudioManager& audio_;
    project::AudioSettings& settings_;
    const PendingAudioSetup& pending_;
    ParamReader read_;
};

/// Whether the default sweep that the change leaves keeps its order; checked before anything is applied.
Status default_sweep_order(const PendingAudioSetup& pending, const project::AudioSettings& settings) {
    const std::optional<double> start_hz = given_setting(pending, "sweep_start_hz");
    const std::optional<double> end_hz = given_setting(pending, "sweep_end_hz");
    if (!start_hz && !end_hz)
        return {};
    return app::check_sweep_ends(app::default_sweep_frequency_ends(),
                                 start_hz.value_or(settings.default_sweep_start_freq),
                                 app::stored_default_sweep_end_hz(end_hz.value_or(settings.default_sweep_end_freq)),
                                 "sweep_start_hz", "sweep_end_hz");
}

/// Said once the settings are saved, or with why they are not.
Reply changed_text(const DeviceToolsSlice& slice, std::vector<std::string> notes, const std::vector<std::string>& more,
                   std::string_view rest, std::string_view nothing_changed) {
    notes.insert(notes.end(), more.begin(), more.end());
    if (notes.empty())
        return fail("Nothing to change: {}\n\n{}", nothing_changed, rest);
    if (const std::optional<std::string> unsaved = settings_kept_for_this_run_only(slice.save_state))
        return sformat("Changed for this run only: {}. {}\n\n{}", join(notes, ", "), *unsaved, rest);
    return sformat("Changed: {}.\n\n{}", join(notes, ", "), rest);
}

std::string audio_setup_report(const DeviceToolsSlice& slice) {
    return describe_audio_setup(slice.audio, slice.settings, slice.loopback);
}

Reply apply_audio_setup(const DeviceToolsSlice& slice, const PendingAudioSetup& pending) {
    if (slice.audio.initialization_state() == InitializationState::Failed)
        return fail("The audio system is not available on this computer.");
    if (slice.audio.capture_active())
        return fail("A measurement is running: change the audio setup once it ends.");
    if (const Status order = default_sweep_order(pending, slice.audio.settings); !order)
        return fail("{}\n\n{}", order.error(), audio_setup_report(slice));
    AudioSetupChange change(slice, pending);
    if (const Status applied = change.apply(); !applied)
        return fail("{}\n\n{}", applied.error(), audio_setup_report(slice));
    return changed_text(slice, change.notes, pending.calibration_changes, audio_setup_report(slice),
                        "it is already so.");
}

/// Answers once the devices are listed, or when the listing has taken too long.
template <class Answer>
ToolOutcome when_listed(capture::AudioManager& audio, Answer answer) {
    audio.poll_async_initialization();
    if (!devices_being_listed(audio))
        return answer();
    return Follow{[&audio, answer](Duration elapsed) -> std::optional<Reply> {
        audio.poll_async_initialization();
        if (devices_being_listed(audio) && elapsed < listing_patience)
            return std::nullopt;
        return answer();
    }};
}

ToolOutcome get_audio_setup(const DeviceToolCall& call) {
    ensure_audio_manager(call.slice.audio);
    return when_listed(call.slice.audio, [slice = call.slice] { return Reply(audio_setup_report(slice)); });
}

bool needs_audio_system(const Json& params) {
    return std::ranges::any_of(audio_keys, [&](std::string_view key) { return !params[key].is_null(); });
}

ToolOutcome set_audio_setup(const DeviceToolCall& call) {
    Result<PendingAudioSetup> pending = read_audio_setup(call.slice.settings, call.params);
    if (!pending)
        return fail(pending.error());
    project::Settings& settings = call.slice.settings;
    if (pending->default_mic_calibration) {
        settings.default_mic_calibration = *pending->default_mic_calibration;
        pending->calibration_changes.emplace_back("default microphone calibration");
    }
    if (pending->default_soundcard_calibration) {
        settings.default_soundcard_calibration = *pending->default_soundcard_calibration;
        pending->calibration_changes.emplace_back("default soundcard calibration");
    }
    if (!needs_audio_system(call.params))
        return changed_text(call.slice, {}, pending->calibration_changes,
                            describe_calibrations_for_assistant(call.slice.settings, call.slice.loopback),
                            "give at least one setting.");
    ensure_audio_manager(call.slice.audio);
    return when_listed(call.slice.audio, [slice = call.slice, checked = std::move(*pending)] {
        return apply_audio_setup(slice, checked);
    });
}

} // namespace

std::vector<ToolOf<DeviceToolsSlice>> audio_setup_tools() {
    return {
        {.name = "get_audio_setup",
         .title = "Audio setup",
         .hints = Hints::Read,
         .description =
             "The audio setup, as Korvel's Audio Settings tab shows it: the host, the input and output devices (with their channels and sample rates), the channels in use, the microphone's channel, the timing reference, the default sweep for new drivers, whether the configuration is valid, and the microphone and soundcard calibrations",
         .empty_record = true,
         .handler = get_audio_setup},
        {.name = "set_audio_setup",
         .title = "Change the audio setup",
         .hints = Hints::Change,
         .gate = Gate::AllowChanges,
         .description =
             "Change the audio setup as the Audio Settings tab does: host, devices (a new input picks 2 channels and a rate it supports), sample rate, buffer, channels, the microphone's channel, the input gain compensation, the timing reference (mode, channels, level, offset), the default sweep for new drivers, and the default calibrations. Give only what changes; the answer is the new setup. Settings persist (no undo)",
         .fields =
             {{"host", kind::string, "Audio host (driver API), as get_audio_setup lists them: on Linux, ALSA"},
              {"input_device", kind::string, "Input device: its name, or a unique part of it"},
              {"output_device", kind::string, "Output device: its name, or a unique part of it"},
              {"sample_rate_hz", kind::u32, "Sample rate, Hz (one the devices support)"},
              {"buffer_size", kind::u32, "Buffer size, samples: 64, 128, 256, 512, 1024 or 2048"},
              {"input_channels", kind::u16, "Input channels in use (1 to the input device's)"},
              {"output_channels", kind::u16, "Output channels in use (1 to the output device's)"},
              {"mic_input_channel", kind::u16, "The measurement microphone's input channel, from 1"},
              {"input_gain_compensation_db", kind::number, "Input gain compensation, dB (-32 to 32, 0.5 dB steps)"},
              {"timing_reference", kind::string,
               "Timing reference: none, electric (a loopback cable from a reference output to a reference input) or acoustic (a 5-20 kHz chirp on a tweeter, recorded by the microphone)"},
              {"reference_output_channel", kind::u16, "The timing reference's output channel, from 1"},
              {"reference_input_channel", kind::u16, "Electric reference: its loopback input channel, from 1"},
              {"reference_level_db", kind::number,
               "The reference chirp's level, dB (electric -30 to 0, acoustic -50 to 0)"},
              {"timing_offset_ms", kind::number,
               "Manual timing offset, ms (-4000 to 4000; positive shifts the impulse later)"},
              {"sweep_duration_s", kind::number, "Default sweep for new drivers: duration, s (1 to 15)"},
              {"sweep_level_dbfs", kind::number, "Default sweep: level, dBFS (-40 to 0)"},
              {"sweep_start_hz", kind::number, "Default sweep: start frequency, Hz (1 to 5000)"},
              {"sweep_end_hz", kind::number,
               "Default sweep: end of the full-amplitude band, Hz (0: auto, 1/48 octave below Nyquist)"},
              {"default_mic_calibration", kind::string,
               "Default microphone calibration for new drivers: its name, or \"none\""},
              {"default_soundcard_calibration", kind::string,
               "Default soundcard calibration for new drivers: its name, or \"none\""}},
         .handler = set_audio_setup},
    };
}

} // namespace korvel::agent
