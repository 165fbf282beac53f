#include "agent/devices/dsp3_change.h"
#include "agent/devices/dsp3_tools.h"
#include "agent/tools/params.h"
#include "app/dsp3/dsp3_manager.h"
#include "app/dsp3/module_texts.h"
#include "base/unicode.h"
#include "devices/dsp3/settings_readback.h"
#include "dsp3/setting_fields.h"

#include <algorithm>
#include <cmath>

namespace korvel::agent {

using namespace devices::dsp3;
using dsp3::ProtectionItem;

namespace {

Status check_items(const Dsp3Device& device, std::span<const ProtectionItem> items) {
    for (const ProtectionItem item : items)
        if (Status writable = check_dsp3_writable(device, item); !writable)
            return writable;
    return {};
}

/// Reads and applies each number of the rows that the reader is given, within its row's range; the first refusal.
std::optional<Failure> apply_numbers(ParamReader& read, std::span<const dsp3::LimiterNumber> numbers,
                                     dsp3::LimiterSettings& limiter, std::size_t output, dsp3::Dsp3Model model) {
    const bool per_output = std::holds_alternative<dsp3::LimiterPerOutput>(limiter);
    for (const dsp3::LimiterNumber& number : numbers) {
        if (number.per_output_only && !per_output)
            continue;
        const ValueRange range = number.range(model);
        const auto value =
            number.key == "decay"
                ? read.whole(number.key, static_cast<std::int64_t>(range.min), static_cast<std::int64_t>(range.max))
                      .transform([](std::int64_t whole) { return static_cast<double>(whole); })
                : read.number(number.key, range, number.unit);
        if (read.failed())
            return read.refusal();
        if (!value)
            continue;
        if (auto applied = number.apply(limiter, output, *value); !applied)
            return fail("{} {}: {}", number.key, *value, applied.error().fmt());
    }
    return std::nullopt;
}

bool first_given(const ParamReader& read, std::initializer_list<std::string_view> keys, std::string_view& found) {
    for (const std::string_view key : keys)
        if (read.given(key)) {
            found = key;
            return true;
        }
    return false;
}

} // namespace

ToolOutcome dsp3_limiter(const Dsp3ToolCall& call) {
    ParamReader read(call.params, wording::devices);
    const std::optional<bool> soft_clip = read.flag("soft_clip");
    const std::optional<bool> recompute = read.flag("recompute");
    if (read.failed())
        return read.refusal();
    auto device = resolve_dsp3_module(call.slice.dsp3, read["device"]);
    if (!device)
        return fail(device.error());
    const dsp3::Dsp3Model model = device->model();
    dsp3::LimiterSettings limiter = dsp3::dsp3_limiter_settings(device->hardware, model);
    auto* per_output = std::get_if<dsp3::LimiterPerOutput>(&limiter);
    auto* shared = std::get_if<dsp3::LimiterShared>(&limiter);
    const std::size_t outputs = device->outputs();
    bool changed = false;
    if (const Json& list = read["outputs"]; !list.is_null()) {
        if (!list.array())
            return fail("outputs {}: a list, e.g. [{{\"output\": 1, \"power_w\": 100, \"impedance_ohm\": 8}}].",
                        list.text());
        for (const Json& item : list.items()) {
            ParamReader entry(item, wording::devices);
            const auto output = entry.whole("output", 1, static_cast<std::int64_t>(outputs));
            if (entry.failed())
                return entry.refusal();
            if (!output)
                return fail("outputs: each with its output number, 1 to {}.", outputs);
            // The DSP3-213 reports three loads; an output beyond them sets the last.
            const auto index = per_output != nullptr ? static_cast<std::size_t>(*output - 1)
                                                     : std::min<std::size_t>(*output - 1, shared->loads.size() - 1);
            if (auto refused = apply_numbers(entry, dsp3::limiter_output_numbers(), limiter, index, model))
                return *refused;
            if (per_output == nullptr)
                if (std::string_view key; first_given(entry, {"enabled", "attack_ms", "decay"}, key))
                    return fail("{}: per output on the DSP3-224 only (the DSP3-213 has one attack and release).", key);
            if (per_output != nullptr)
                if (const auto enabled = entry.flag("enabled"))
                    per_output->outputs.at(index).enabled = *enabled;
            if (entry.failed())
                return entry.refusal();
        }
        changed = !list.items().empty();
    }
    for (const std::string_view key : {"attack_ms", "release_ms"})
        if (read.given(key) && !read.number(key))
            return read.refusal();
    if (read.given("attack_ms") || read.given("release_ms")) {
        if (shared == nullptr)
            return fail("attack_ms and release_ms: the DSP3-213's; the DSP3-224 sets an attack per output.");
        if (auto refused = apply_numbers(read, dsp3::limiter_timing_numbers(), limiter, 0, model))
            return *refused;
        changed = true;
    }
    std::vector<Dsp3Job> jobs;
    if (soft_clip)
        jobs.emplace_back(job::SoftClip{*soft_clip});
    if (changed)
        jobs.emplace_back(job::Limiter{limiter});
    if (recompute == true)
        jobs.emplace_back(job::RecomputeLimiter{});
    if (jobs.empty())
        return fail("Nothing to change: soft_clip, outputs, attack_ms / release_ms or recompute.");
    if (const Status writable = check_dsp3_writable(*device, ProtectionItem::SoftclipLim); !writable)
        return fail(writable.error());
    if (const Status allowed = ensure_changes_allowed(call.slice.settings); !allowed)
        return fail(allowed.error());
    return ask_dsp3_change(call, *device, {.jobs = std::move(jobs)});
}

namespace {

Phrase route_label(const dsp3::OutputRoute& route) {
    switch (route.source) {
    case dsp3::RouteSource::Left: return {"Left", "Gauche"};
    case dsp3::RouteSource::Right: return {"Right", "Droite"};
    case dsp3::RouteSource::Mixer: return {"Mixer", "Mixeur"};
    case dsp3::RouteSource::Unknown: break;
    }
    return phrase("Unknown ({})", "Inconnu ({})", route.raw);
}

} // namespace

ToolOutcome dsp3_routing(const Dsp3ToolCall& call) {
    auto device = resolve_dsp3_module(call.slice.dsp3, call.params["device"]);
    if (!device)
        return fail(device.error());
    if (device->model() != dsp3::Dsp3Model::Dsp3_224)
        return fail("Only the DSP3-224 has a routing to set.");
    if (!device->routing)
        return fail("The routing could not be read from the module (refresh it in Korvel's Hypex DSP Manager).");
    const Json& presets = call.params["presets"];
    if (!presets.array())
        return fail("presets: a list, e.g. [{{\"preset\": 1, \"outputs\": [\"left\", \"right\", \"mixer\", "
                    "\"mixer\"]}}].");
    dsp3::RoutingBlock routing = *device->routing;
    std::vector<Phrase> lines;
    static constexpr std::array<std::string_view, 3> sources{"left", "right", "mixer"};
    for (const Json& item : presets.items()) {
        ParamReader entry(item, wording::devices);
        const Result<std::size_t> preset = read_preset_entry(entry);
        if (!preset)
            return fail(preset.error());
        dsp3::PresetRouting& target = routing.presets.at(*preset);
        const auto gain_left = entry.number("gain_left", {-16, 16});
        const auto gain_right = entry.number("gain_right", {-16, 16});
        const auto gain_sum = entry.number("gain_sum", {-16, 16});
        if (entry.failed())
            return entry.refusal();
        target.mixer_left = gain_left.value_or(target.mixer_left);
        target.mixer_right = gain_right.value_or(target.mixer_right);
        target.mixer_sum = gain_sum.value_or(target.mixer_sum);
        if (const Json& outputs = entry["outputs"]; !outputs.is_null()) {
            if (!outputs.array() || outputs.items().size() != 4)
                return fail("outputs {}: four of left, right or mixer (outputs 1 to 4).", outputs.text());
            for (std::size_t i = 0; i < 4; ++i) {
                const Json& source = outputs.items()[i];
                const std::string* word = source.string();
                const auto found = word == nullptr ? sources.end() : std::ranges::find(sources, to_lower(*word));
                if (found == sources.end())
                    return fail("outputs: four of left, right or mixer; {} is not one.", source.text());
                const auto code = static_cast<std::uint8_t>(found - sources.begin());
                target.outputs.at(i) = dsp3::OutputRoute{static_cast<dsp3::RouteSource>(code), code};
            }
        }
        std::vector<Phrase> feeds;
        for (const dsp3::OutputRoute& route : target.outputs)
            feeds.push_back(route_label(route));
        const std::string mixer = sformat("Preset {} — L {:.3}, R {:.3}, L+R {:.3} — ", *preset + 1, target.mixer_left,
                                          target.mixer_right, target.mixer_sum);
        lines.push_back(Phrase::same(mixer) + join(feeds, ", "));
    }
    if (const Status writable = check_dsp3_writable(*device, ProtectionItem::Routing); !writable)
        return fail(writable.error());
    if (const Status allowed = ensure_changes_allowed(call.slice.settings); !allowed)
        return fail(allowed.error());
    return ask_dsp3_change(call, *device, {.jobs = make_jobs(job::Routing{routing}), .lines = std::move(lines)});
}

namespace {

std::string standby_led_name(std::uint8_t code) {
    static constexpr std::array<std::string_view, 4> names{"off", "100%", "50%", "25%"};
    return code < names.size() ? std::string(names.at(code)) : sformat("unknown ({})", code);
}

/// What the answer adds once the module read its settings back: what it did not keep, and when the rest shows.
std::vector<std::string> settings_write_summary(const dsp3::SettingsPatch& patch,
                                                const std::vector<app::AgentJobResult>& results) {
    const auto written = std::ranges::find_if(results, [](const app::AgentJobResult& result) {
        return result.kind == Dsp3JobKind::Settings && result.outcome &&
               std::holds_alternative<output::Settings>(*result.outcome);
    });
    if (written == results.end())
        return {};
    const auto& read = std::get<output::Settings>(*written->outcome).settings->first;
    bool display_kept = true, led_kept = true;
    std::vector<std::string> lines;
    for (const NotKept& not_kept : settings_not_kept(patch, read)) {
        if (const auto* display = std::get_if<not_kept::Display>(&not_kept)) {
            display_kept = false;
            lines.push_back(sformat("The module did not keep the display brightness: {}/{} (dimmed) sent, {}/{} read "
                                    "back.",
                                    display->written.max, display->written.dim, display->read.max, display->read.dim));
        } else if (const auto* led = std::get_if<not_kept::StandbyLed>(&not_kept)) {
            led_kept = false;
            lines.push_back(sformat("The module did not keep the standby LED: {} sent, {} read back.",
                                    standby_led_name(led->written), standby_led_name(led->read)));
        }
    }
    if (patch.display && display_kept)
        lines.emplace_back("The display takes its new brightness at the next screen it draws (a volume change, for "
                           "example); dimmed after a few seconds idle.");
    if (patch.standby_led && led_kept)
        lines.emplace_back("The standby LED shows its new brightness the next time the amplifier goes into standby.");
    return lines;
}

ToolOutcome write_factory_defaults(const Dsp3ToolCall& call, const Dsp3Device& device) {
    if (const Json::Object* members = call.params.object())
        for (const auto& [key, value] : *members)
            if (key != "factory_defaults" && key != "device" && !value.is_null())
                return fail("factory_defaults: alone; set the other settings in a second call, once the defaults are "
                            "in.");
    if (const Status writable = check_items(device, dsp3::defaults_write_groups(false, device.model())); !writable)
        return fail(writable.error());
    if (const Status allowed = ensure_changes_allowed(call.slice.settings); !allowed)
        return fail(allowed.error());
    return ask_dsp3_change(call, device, {.jobs = make_jobs(job::Defaults{})});
}

enum class Display : std::uint8_t { Present, Absent, Unknown };

Display display_state(const Dsp3Device& device) {
    if (classify_firmware(device.model(), device.identity.firmware) == FirmwareClass::Newer)
        return Display::Unknown;
    return (device.identity.option_flags & 0x10) != 0 ? Display::Present : Display::Absent;
}

/// What the settings' refusals say of the module.
struct SettingsModule {
    const Dsp3Device& device;
    std::string_view name;
    Display display;
};

/// Reads the field's key as its kind says: true or false, one of its names, or a number within its range.
std::optional<double> read_field(ParamReader& read, const dsp3::SettingField& field) {
    using enum dsp3::SettingKind;
    switch (field.kind) {
    case Switch: return read.flag(field.key).transform([](bool on) { return on ? 1.0 : 0.0; });
    case Choice:
        return read.choice(field.key, field.names).transform([](std::size_t index) {
            return static_cast<double>(index);
        });
    case Number: break;
    }
    if (field.decimals == 0)
        return read
            .whole(field.key, static_cast<std::int64_t>(field.range.min), static_cast<std::int64_t>(field.range.max))
            .transform([](std::int64_t whole) { return static_cast<double>(whole); });
    return read.number(field.key, field.range).transform([&](double value) { return dsp3::rounded(field, value); });
}

/// The value that a change line shows, in both languages.
Phrase users_value(const dsp3::SettingField& field, const dsp3::DeviceSettings& s, std::size_t index = 0) {
    return in_both_languages([&] { return dsp3::value_text(field, s, index); });
}

/// Why the module cannot take the field's value, if it cannot.
std::optional<std::string> setting_refusal(const dsp3::SettingField& field, double value,
                                           const dsp3::DeviceSettings& current, const SettingsModule& module) {
    const std::string_view key = field.key;
    const dsp3::Dsp3Model model = module.device.model();
    if (key == "subin_absolute") {
        if (!field.present(current))
            return "subin_absolute: the DSP3-213 (FusionAmp) only.";
        if (value != 0 && (module.device.identity.option_flags & 0x04) == 0)
            return sformat("The {} has no SUBIN board (the input with a volume knob): SUBIN volume is absolute does "
                           "nothing on it.",
                           module.name);
    }
    if ((key == "display_brightness" || key == "display_dimmed") && module.display == Display::Absent)
        return sformat("The {} reported no OLED display at power-up: its firmware sends the display brightness "
                       "nowhere. Its front LED in standby takes standby_led instead. (A display is detected only at "
                       "power-up, with the IR address 16: if one is fitted, switch the amplifier off and on, then ask "
                       "dsp3_status again.)",
                       module.name);
    if (key == "standby_led" && module.display == Display::Present)
        return sformat("The {} has an OLED display: its firmware uses the standby LED setting only on a module "
                       "without a display, so it does nothing here. Set display_brightness and display_dimmed "
                       "instead.",
                       module.name);
    if (key.starts_with("dac_") && !field.present(current))
        return sformat("The {} has no DAC settings.", model_name(model));
    if (key == "digital_input" && !field.present(current))
        return sformat("The {} has no digital audio channel select.", model_name(model));
    if (key == "bridged_3_4" && !field.present(current))
        return "bridged_3_4: the DSP3-224's outputs 3 and 4 only.";
    return std::nullopt;
}

/// The field's rule of order, for a pair that the call changes: a pair that the module holds passes as it is.
std::optional<Failure> order_refusal(const dsp3::SettingField& field, const dsp3::DeviceSettings& current,
                                     const dsp3::DeviceSettings& edited) {
    if (field.not_above.empty())
        return std::nullopt;
    const dsp3::SettingField& above = dsp3::setting_field(field.not_above);
    const bool changed =
        field.value(edited, 0) != field.value(current, 0) || above.value(edited, 0) != above.value(current, 0);
    if (!changed)
        return std::nullopt;
    if (auto refused = dsp3::order_refusal(field, edited))
        return fail(std::move(*refused));
    return std::nullopt;
}

/// The three presets' offsets, given together.
std::optional<Failure> read_offsets(const ParamReader& read, const dsp3::SettingField& field,
                                    dsp3::DeviceSettings& edited, std::vector<Phrase>& lines) {
    const Json& offsets = read[field.key];
    if (offsets.is_null())
        return std::nullopt;
    if (!offsets.array() || offsets.items().size() != field.count)
        return fail("volume_offsets_db {}: three offsets, {} to {} dB (preset 1, 2, 3).", offsets.text(),
                    field.range.min, field.range.max);
    for (std::size_t p = 0; p < field.count; ++p) {
        const Json& item = offsets.items()[p];
        const std::optional<double> db = item.number();
        if (!db || !field.range.contains(*db))
            return fail("volume_offsets_db: three offsets, {} to {} dB (preset 1, 2, 3); {} is not one.",
                        field.range.min, field.range.max, item.text());
        field.apply(edited, p, dsp3::rounded(field, *db));
    }
    for (std::size_t p = 0; p < field.count; ++p)
        lines.push_back(phrase("{}: {}", "{}\u00a0: {}",
                               phrase("Preset volume offset, preset {}", "Décalage de volume, preset {}", p + 1),
                               users_value(field, edited, p)));
    return std::nullopt;
}

} // namespace

ToolOutcome dsp3_settings(const Dsp3ToolCall& call) {
    auto found = resolve_dsp3_module(call.slice.dsp3, call.params["device"]);
    if (!found)
        return fail(found.error());
    const Dsp3Device& device = *found;
    const std::string name = dsp3_module_name(device);
    ParamReader read(call.params, wording::devices);
    if (read.flag("factory_defaults") == true)
        return write_factory_defaults(call, device);
    if (read.failed())
        return read.refusal();

    const dsp3::DeviceSettings current = dsp3::DeviceSettings::from_status(device.status, device.identity.is_224);
    dsp3::DeviceSettings edited = current;
    std::vector<Phrase> lines;
    const SettingsModule module{device, name, display_state(device)};
    for (const dsp3::SettingField& field : dsp3::setting_fields()) {
        if (!field.assistant)
            continue;
        if (field.count > 1) {
            if (auto refused = read_offsets(read, field, edited, lines))
                return *refused;
            continue;
        }
        const std::optional<double> value = read_field(read, field);
        if (read.failed())
            return read.refusal();
        if (value) {
            if (auto refused = setting_refusal(field, *value, current, module))
                return fail(std::move(*refused));
            field.apply(edited, 0, *value);
            lines.push_back(phrase("{}: {}", "{}\u00a0: {}", line_label(field), users_value(field, edited)));
            if (field.key == "subin_absolute" && *value != 0)
                lines.push_back(Phrase(
                    "The SUBIN knob alone then sets the volume, over its whole range (\u221296 to +12 dB): the volume set "
                    "otherwise is ignored.",
                    "Le bouton SUBIN règle alors seul le volume, sur toute sa plage (\u221296 à +12 dB)\u00a0: le volume "
                    "réglé par ailleurs est ignoré."));
        }
        if (auto refused = order_refusal(field, current, edited))
            return *refused;
    }
    if (lines.empty())
        return fail("Nothing to change: give at least one setting.");
    const dsp3::SettingsPatch patch = dsp3::settings_changes(current, edited);
    if (patch.is_empty())
        return fail("Nothing to change: the {} already has these settings.", name);
    if (patch.bridged_1_2 || patch.bridged_3_4)
        lines.push_back(Phrase("Bridging takes effect when the DSP restarts; recompute the limiter afterwards.",
                               "Le pontage prend effet au redémarrage du DSP\u00a0; recalculez ensuite le limiteur."));
    if (const Status writable = check_items(device, patch.write_groups()); !writable)
        return fail(writable.error());
    if (const Status allowed = ensure_changes_allowed(call.slice.settings); !allowed)
        return fail(allowed.error());
    return ask_dsp3_change(call, device,
                           {.jobs = make_jobs(job::Settings{std::make_unique<dsp3::SettingsPatch>(patch)}),
                            .lines = std::move(lines),
                            .summary = {[patch](const std::vector<app::AgentJobResult>& results) {
                                return settings_write_summary(patch, results);
                            }}});
}

} // namespace korvel::agent
