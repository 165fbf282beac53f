#include "agent/devices/dsp3_change.h"
#include "agent/devices/dsp3_tools.h"
#include "agent/tools/params.h"
#include "app/dsp3/dsp3_manager.h"
#include "app/dsp3/module_texts.h"
#include "base/unicode.h"

#include <algorithm>
#include <cmath>

namespace korvel::agent {

using namespace devices::dsp3;
using dsp3::ProtectionItem;

namespace {

double tenth_db(double value) {
    return std::round(value * 10.0) / 10.0;
}

bool is_word(const Json& value, std::string_view word) {
    const std::string* text = value.string();
    return text != nullptr && to_lower(*text) == word;
}

/// The output numbers of a list, which must be whole and not negative; their range is the caller's to check.
Result<std::vector<std::uint64_t>> read_output_numbers(const Json& value, std::string_view key) {
    std::vector<std::uint64_t> numbers;
    if (value.is_null())
        return numbers;
    if (!value.array())
        return fail("{} {}: output numbers, e.g. [1, 2].", key, value.text());
    for (const Json& item : value.items()) {
        const std::optional<std::int64_t> number = item.whole();
        if (!number || *number < 0)
            return fail("{}: output numbers, e.g. [1, 2].", key);
        numbers.push_back(static_cast<std::uint64_t>(*number));
    }
    return numbers;
}

ProtectionItem item_of(const Dsp3Job& job) {
    switch (kind_of(job)) {
    case Dsp3JobKind::Preset: return ProtectionItem::Preset;
    case Dsp3JobKind::Input: return ProtectionItem::InputSource;
    case Dsp3JobKind::Settings: return ProtectionItem::DeviceSettings;
    default: return ProtectionItem::VolumeMute;
    }
}

} // namespace

ToolOutcome dsp3_identify(const Dsp3ToolCall& call) {
    auto device = resolve_dsp3_module(call.slice.dsp3, call.params["device"]);
    if (!device)
        return fail(device.error());
    if (const Status writable = check_dsp3_writable(*device, ProtectionItem::VolumeMute); !writable)
        return fail(writable.error());
    const Version minimum = app::identify_firmware(device->model());
    if (compare_versions(device->identity.firmware, minimum) < 0)
        return fail("Firmware {} has no noise generator: update it to {} or later with Hypex Filter Design.",
                    version_text(device->identity.firmware), version_text(minimum));
    if (call.slice.dsp3.link->identifying())
        return fail("The identification noise is already playing.");
    if (const Status allowed = ensure_changes_allowed(call.slice.settings); !allowed)
        return fail(allowed.error());
    return ask_dsp3_change(call, *device, {.jobs = make_jobs(job::Identify{})});
}

ToolOutcome dsp3_reset_presets(const Dsp3ToolCall& call) {
    auto device = resolve_dsp3_module(call.slice.dsp3, call.params["device"]);
    if (!device)
        return fail(device.error());
    for (const ProtectionItem item : {ProtectionItem::UploadFilters, ProtectionItem::VolumeMute})
        if (const Status writable = check_dsp3_writable(*device, item); !writable)
            return fail(writable.error());
    if (const Status allowed = ensure_changes_allowed(call.slice.settings); !allowed)
        return fail(allowed.error());
    return ask_dsp3_change(call, *device, {.jobs = make_jobs(job::Reset{})});
}

ToolOutcome dsp3_live(const Dsp3ToolCall& call) {
    ParamReader read(call.params, wording::devices);
    std::optional<double> volume_db = read.number("volume_db", {-96, 18}, " dB");
    const std::optional<bool> mute = read.flag("mute");
    const std::optional<std::int64_t> preset = read.whole("preset", 1, 3);
    const auto mute_outputs = read.take(read_output_numbers(read["mute_outputs"], "mute_outputs"));
    const auto unmute_outputs = read.take(read_output_numbers(read["unmute_outputs"], "unmute_outputs"));
    std::optional<dsp3::StartVolume> startup;
    if (const Json& value = read["startup_volume"]; !value.is_null() && !read.failed()) {
        const std::string* text = value.string();
        if (text != nullptr && text->size() == 4 && to_lower(*text) == "last")
            startup = dsp3::StartVolumeLast{};
        else if (const auto db = value.number(); !text && db && *db >= -96 && *db <= 18)
            startup = dsp3::StartVolumeFixed{tenth_db(*db)};
        else
            read.refuse(
                fail("startup_volume {}: dB from -96 to 18, or \"last\" (the volume at power-off).", value.text()));
    }
    if (read.failed())
        return read.refusal();
    if (volume_db)
        volume_db = tenth_db(*volume_db);
    auto device = resolve_dsp3_module(call.slice.dsp3, read["device"]);
    if (!device)
        return fail(device.error());

    std::vector<std::pair<std::uint8_t, dsp3::InputCode>> inputs;
    if (const Json& list = read["inputs"]; !list.is_null()) {
        if (!list.array())
            return fail("inputs {}: a list, e.g. [{{\"preset\": 1, \"source\": \"xlr\"}}].", list.text());
        for (const Json& item : list.items()) {
            ParamReader entry(item, wording::devices);
            const auto input_preset = entry.whole("preset", 1, 3);
            const auto source = entry.text("source");
            if (entry.failed())
                return entry.refusal();
            if (!input_preset || !source)
                return fail("inputs: each with its preset (1 to 3) and source.");
            auto code = read_input_source(*source, *device);
            if (!code)
                return fail(code.error());
            inputs.emplace_back(static_cast<std::uint8_t>(*input_preset), *code);
        }
    }
    const std::size_t outputs = device->outputs();
    for (const auto* numbers : {&*mute_outputs, &*unmute_outputs})
        for (const std::uint64_t output : *numbers)
            if (output < 1 || output > outputs)
                return fail("output {}: the {} has outputs 1 to {}.", output, dsp3_module_name(*device), outputs);

    std::vector<Dsp3Job> quieter, choices, louder;
    const StatusReport& status = device->status;
    if (mute == true)
        quieter.emplace_back(job::GlobalMute{true});
    for (const std::uint64_t output : *mute_outputs)
        quieter.emplace_back(job::ChannelMute{output, true});
    if (volume_db && *volume_db < status.volume_db)
        quieter.emplace_back(job::Volume{*volume_db});
    else if (volume_db && std::abs(*volume_db - status.volume_db) >= 0.05)
        louder.emplace_back(job::Volume{*volume_db});
    if (preset)
        choices.emplace_back(job::Preset{static_cast<std::uint8_t>(*preset)});
    for (const auto& [input_preset, code] : inputs)
        choices.emplace_back(job::Input{code, input_preset});
    std::vector<Phrase> lines;
    if (startup) {
        const auto* fixed = std::get_if<dsp3::StartVolumeFixed>(&*startup);
        const auto* current = std::get_if<dsp3::StartVolumeFixed>(&status.start_volume);
        // Only the start volume is written: the other settings stay as the module has them now.
        Dsp3Job settings = job::Settings{std::make_unique<dsp3::SettingsPatch>(dsp3::start_volume_patch(*startup))};
        (fixed && current && fixed->db < current->db ? quieter : choices).push_back(std::move(settings));
        lines.push_back(
            fixed ? phrase("Volume on start: {} dB", "Volume au démarrage\u00a0: {} dB", sformat("{:.1}", fixed->db))
                  : Phrase("Volume on start: the last volume", "Volume au démarrage\u00a0: le dernier volume"));
    }
    for (const std::uint64_t output : *unmute_outputs)
        louder.emplace_back(job::ChannelMute{output, false});
    if (mute == false)
        louder.emplace_back(job::GlobalMute{false});

    const bool ask = !choices.empty() || !louder.empty();
    std::vector<Dsp3Job> batch = std::move(quieter);
    std::ranges::move(choices, std::back_inserter(batch));
    std::ranges::move(louder, std::back_inserter(batch));
    for (const Dsp3Job& job : batch)
        if (const Status writable = check_dsp3_writable(*device, item_of(job)); !writable)
            return fail(writable.error());
    if (const Status allowed = ensure_changes_allowed(call.slice.settings); ask && !allowed)
        return fail(allowed.error());
    if (batch.empty())
        return fail("Nothing to change: it is already so (dsp3_status shows the module).");
    return ask_dsp3_change(call, *device, {.jobs = std::move(batch), .lines = std::move(lines), .ask = ask});
}

namespace {

/// One element of `bands`: its slot, and the band, or none for a band switched off.
Result<std::pair<std::size_t, dsp3::EqSection>> read_eq_band(const Json& item) {
    ParamReader read(item, wording::devices);
    static constexpr std::array<std::string_view, 4> types{"peak", "low_shelf", "high_shelf", "off"};
    const auto band = read.whole("band", 1, 9);
    if (read.failed())
        return read.refusal();
    if (!band)
        return fail("bands: each with its band number, 1 to {}.", dsp3::eq_section_count);
    const std::size_t type = read.choice("type", types).value_or(0);
    if (read.failed())
        return read.refusal();
    const auto slot = static_cast<std::size_t>(*band - 1);
    if (type == 3)
        return std::pair{slot, dsp3::EqSection{dsp3::EqOff{}}};
    const auto freq_hz = read.number("freq_hz", {10, 40000}, " Hz");
    if (!read.failed() && !freq_hz)
        return fail("band {}: freq_hz.", *band);
    const double q = read.number("q", {0.1, 20}).value_or(0.707);
    const double gain_db = read.number("gain_db", {-24, 24}, " dB").value_or(0.0);
    const bool enabled = read.flag("enabled").value_or(true);
    if (read.failed())
        return read.refusal();
    return std::pair{slot, dsp3::EqSection{dsp3::EqBand{.freq_hz = *freq_hz,
                                                        .q = q,
                                                        .gain_db = gain_db,
                                                        .kind = static_cast<dsp3::EqKind>(type),
                                                        .enabled = enabled}}};
}

} // namespace

ToolOutcome dsp3_input_eq(const Dsp3ToolCall& call) {
    ParamReader read(call.params, wording::devices);
    static constexpr std::array<std::string_view, 3> actions{"read", "write", "set_active"};
    const std::optional<std::size_t> action = read.choice("action", actions);
    if (read.failed())
        return read.refusal();
    if (!action)
        return fail("action: read, write or set_active.");
    const Json& preset_value = read["preset"];
    const bool all = is_word(preset_value, "all") && preset_value.string()->size() == 3;
    const std::optional<std::int64_t> preset = all ? std::nullopt : read.whole("preset", 1, 3);
    const std::optional<bool> active = read.flag("active");
    if (read.failed())
        return read.refusal();
    auto device = resolve_dsp3_module(call.slice.dsp3, read["device"]);
    if (!device)
        return fail(device.error());
    const auto preset_number = static_cast<std::uint8_t>(preset.value_or(1));
    if (*action == 0) {
        if (!preset)
            return fail("preset: 1 to 3.");
        return ask_dsp3_change(call, *device, {.jobs = make_jobs(job::ReadInputEq{preset_number}), .ask = false});
    }
    if (*action == 2) {
        if (!preset)
            return fail("preset: 1 to 3.");
        if (!active)
            return fail("active: true or false.");
        if (const Status writable = check_dsp3_writable(*device, ProtectionItem::Equalizer); !writable)
            return fail(writable.error());
        if (const Status allowed = ensure_changes_allowed(call.slice.settings); !allowed)
            return fail(allowed.error());
        return ask_dsp3_change(call, *device, {.jobs = make_jobs(job::EqActive{*active, preset_number})});
    }
    if (!preset && !all)
        return fail("preset: 1 to 3, or \"all\".");
    dsp3::InputEq eq;
    eq.on_off = !active ? dsp3::EqSwitch::Keep : *active ? dsp3::EqSwitch::On : dsp3::EqSwitch::Off;
    if (const Json& bands = read["bands"]; !bands.is_null()) {
        if (!bands.array())
            return fail("bands {}: a list of bands.", bands.text());
        for (const Json& item : bands.items()) {
            auto band = read_eq_band(item);
            if (!band)
                return fail(band.error());
            eq.sections[band->first] = band->second;
        }
    }
    if (const Status writable = check_dsp3_writable(*device, ProtectionItem::Equalizer); !writable)
        return fail(writable.error());
    if (const Status allowed = ensure_changes_allowed(call.slice.settings); !allowed)
        return fail(allowed.error());
    std::vector<Phrase> lines{
        Phrase("The bands not listed are switched off.", "Les bandes non indiquées sont désactivées.")};
    if (active)
        lines.push_back(*active ? Phrase("Equalizer on", "Égaliseur activé")
                                : Phrase("Equalizer off", "Égaliseur désactivé"));
    return ask_dsp3_change(call, *device,
                           {.jobs = make_jobs(job::WriteInputEq{eq, all, preset_number}), .lines = std::move(lines)});
}

} // namespace korvel::agent
