#include "agent/devices/dsp3_change.h"
#include "agent/devices/dsp3_tools.h"
#include "agent/tools/params.h"
#include "app/dsp3/dsp3_manager.h"
#include "app/dsp3/module_texts.h"
#include "base/unicode.h"
#include "devices/dsp3/settings_readback.h"

#include <algorithm>
#include <cmath>

namespace korvel::agent {

using namespace devices::dsp3;
using dsp3::ProtectionItem;

namespace {

double rounded(double value, double step) {
    return std::round(value / step) * step;
}

Status check_items(const Dsp3Device& device, std::span<const ProtectionItem> items) {
    for (const ProtectionItem item : items)
        if (Status writable = check_dsp3_writable(device, item); !writable)
            return writable;
    return {};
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
            const auto power_w = entry.number("power_w", {5, dsp3::limiter_max_power_w(model)}, " W");
            const auto impedance_ohm = entry.number("impedance_ohm", {1, 25}, " Ω");
            if (entry.failed())
                return entry.refusal();
            const auto index = static_cast<std::size_t>(*output - 1);
            if (per_output != nullptr) {
                dsp3::LimiterOutput& out = per_output->outputs.at(index);
                const auto enabled = entry.flag("enabled");
                const auto attack_ms = entry.number("attack_ms", {0.1, 400}, " ms");
                const auto decay = entry.whole("decay", 5, 23);
                if (entry.failed())
                    return entry.refusal();
                if (enabled)
                    out.enabled = *enabled;
                if (attack_ms) {
                    auto code = dsp3::limiter_time_to_raw(*attack_ms);
                    if (!code)
                        return fail("attack_ms {}: {}", *attack_ms, code.error().fmt());
                    out.attack_code = *code;
                }
                if (decay)
                    out.decay = static_cast<std::uint8_t>(*decay);
                if (power_w)
                    out.power_w = std::round(*power_w);
                if (impedance_ohm)
                    out.impedance_ohm = rounded(*impedance_ohm, 0.1);
            } else {
                if (std::string_view key; first_given(entry, {"enabled", "attack_ms", "decay"}, key))
                    return fail("{}: per output on the DSP3-224 only (the DSP3-213 has one attack and release).", key);
                dsp3::LimiterLoad& load = shared->loads.at(std::min<std::size_t>(index, shared->loads.size() - 1));
                if (power_w)
                    load.power_w = std::round(*power_w);
                if (impedance_ohm)
                    load.impedance_ohm = rounded(*impedance_ohm, 0.1);
            }
        }
        changed = !list.items().empty();
    }
    for (const std::string_view key : {"attack_ms", "release_ms"})
        if (read.given(key) && !read.number(key))
            return read.refusal();
    if (read.given("attack_ms") || read.given("release_ms")) {
        if (shared == nullptr)
            return fail("attack_ms and release_ms: the DSP3-213's; the DSP3-224 sets an attack per output.");
        const auto attack_ms = read.number("attack_ms", {0.3, 999.9}, " ms");
        const auto release_ms = read.number("release_ms", {5, 99.9}, " ms");
        if (read.failed())
            return read.refusal();
        if (attack_ms)
            shared->attack_ms = rounded(*attack_ms, 0.1);
        if (release_ms)
            shared->release_ms = rounded(*release_ms, 0.1);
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

std::string route_label(const dsp3::OutputRoute& route) {
    switch (route.source) {
    case dsp3::RouteSource::Left: return for_user("Left", "Gauche");
    case dsp3::RouteSource::Right: return for_user("Right", "Droite");
    case dsp3::RouteSource::Mixer: return for_user("Mixer", "Mixeur");
    case dsp3::RouteSource::Unknown: break;
    }
    return for_user("Unknown ({})", "Inconnu ({})", route.raw);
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
    std::vector<std::string> lines;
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
        std::string feeds;
        for (const dsp3::OutputRoute& route : target.outputs)
            feeds += (feeds.empty() ? "" : ", ") + route_label(route);
        lines.push_back(sformat("Preset {} — L {:.3}, R {:.3}, L+R {:.3} — {}", *preset + 1, target.mixer_left,
                                target.mixer_right, target.mixer_sum, feeds));
    }
    if (const Status writable = check_dsp3_writable(*device, ProtectionItem::Routing); !writable)
        return fail(writable.error());
    if (const Status allowed = ensure_changes_allowed(call.slice.settings); !allowed)
        return fail(allowed.error());
    return ask_dsp3_change(call, *device, {.jobs = make_jobs(job::Routing{routing}), .lines = std::move(lines)});
}

namespace {

std::string on_off(bool on) {
    return on ? for_user("Enabled", "Activé") : for_user("Disabled", "Désactivé");
}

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
    std::vector<std::string> lines;
    const auto line = [&](std::string label, std::string value) {
        lines.push_back(for_user("{}: {}", "{}\u00a0: {}", label, value));
    };
    const auto users = [](Text text) {
        const EnglishScope users_language(false);
        return std::string(tr(text));
    };
    static constexpr std::array<std::string_view, 2> power_modes{"standby", "low_power"};
    if (const auto mode = read.choice("power_mode", power_modes)) {
        edited.power_mode = static_cast<dsp3::PowerMode>(*mode);
        const EnglishScope users_language(false);
        line(users({"Shutdown power mode", "Mode d'extinction"}), app::dsp3_power_mode_label(edited.power_mode));
    }
    if (const auto minutes = read.whole("auto_power_off_min", 1, 180)) {
        edited.auto_power_off_min = static_cast<std::uint8_t>(*minutes);
        line(users({"Off after", "Arrêt après"}), sformat("{} min", *minutes));
    }
    if (const auto on = read.flag("signal_detection")) {
        edited.signal_detection = *on;
        line(users({"Activate signal detection", "Activer la détection du signal"}), on_off(*on));
    }
    if (const auto level = read.whole("detection_on_level", 1, 4)) {
        edited.detection_on_level = static_cast<std::uint8_t>(*level - 1);
        line(users({"Signal detection level ON", "Niveau de détection du signal ON"}), sformat("{}", *level));
    }
    if (const auto level = read.whole("detection_off_level", 1, 4)) {
        edited.detection_off_level = static_cast<std::uint8_t>(*level - 1);
        line(users({"Signal detection level OFF", "Niveau de détection du signal OFF"}), sformat("{}", *level));
    }
    if (read.failed())
        return read.refusal();
    if ((edited.detection_on_level != current.detection_on_level ||
         edited.detection_off_level != current.detection_off_level) &&
        edited.detection_off_level > edited.detection_on_level)
        return fail("detection_off_level {} is above detection_on_level {}: the OFF level may not be above the ON "
                    "level.",
                    edited.detection_off_level + 1, edited.detection_on_level + 1);
    if (const auto on = read.flag("wake_on_mains")) {
        edited.wake_on_mains = *on;
        line(users({"Wake on line", "Réveil à la mise sous tension"}), on_off(*on));
    }
    if (read.failed())
        return read.refusal();
    if (const Json& offsets = read["volume_offsets_db"]; !offsets.is_null()) {
        if (!offsets.array() || offsets.items().size() != 3)
            return fail("volume_offsets_db {}: three offsets, -24 to 24 dB (preset 1, 2, 3).", offsets.text());
        for (std::size_t p = 0; p < 3; ++p) {
            const Json& item = offsets.items()[p];
            const std::optional<double> db = item.number();
            if (!db || std::abs(*db) > 24)
                return fail("volume_offsets_db: three offsets, -24 to 24 dB (preset 1, 2, 3); {} is not one.",
                            item.text());
            edited.volume_offsets_db.at(p) = std::round(*db * 10.0) / 10.0;
        }
        for (std::size_t p = 0; p < 3; ++p)
            line(for_user("Preset volume offset, preset {}", "Décalage de volume, preset {}", p + 1),
                 sformat("{:.1} dB", edited.volume_offsets_db.at(p)));
    }
    if (const auto on = read.flag("subin_absolute")) {
        if (!current.subin_absolute)
            return fail("subin_absolute: the DSP3-213 (FusionAmp) only.");
        if (*on && (device.identity.option_flags & 0x04) == 0)
            return fail("The {} has no SUBIN board (the input with a volume knob): SUBIN volume is absolute does "
                        "nothing on it.",
                        name);
        edited.subin_absolute = *on;
        line(users({"SUBIN volume is absolute", "Le volume SUBIN est absolu"}), on_off(*on));
        if (*on)
            lines.push_back(for_user("The SUBIN knob alone then sets the volume, over its whole range (\u221296 to +12 "
                                     "dB): the volume set otherwise is ignored.",
                                     "Le bouton SUBIN règle alors seul le volume, sur toute sa plage (\u221296 à +12 "
                                     "dB)\u00a0: le volume réglé par ailleurs est ignoré."));
    }
    const Display display = display_state(device);
    const auto brightness = read.whole("display_brightness", 0, 15);
    const auto dimmed = read.whole("display_dimmed", 0, 15);
    if (read.failed())
        return read.refusal();
    if ((brightness || dimmed) && display == Display::Absent)
        return fail("The {} reported no OLED display at power-up: its firmware sends the display brightness nowhere. "
                    "Its front LED in standby takes standby_led instead. (A display is detected only at power-up, "
                    "with the IR address 16: if one is fitted, switch the amplifier off and on, then ask dsp3_status "
                    "again.)",
                    name);
    if (brightness) {
        edited.display_brightness = static_cast<std::uint8_t>(*brightness);
        line(users({"Display brightness", "Luminosité de l'écran"}), sformat("{}", *brightness));
    }
    if (dimmed) {
        edited.display_dimmed = static_cast<std::uint8_t>(*dimmed);
        line(users({"dimmed", "atténuée"}), sformat("{}", *dimmed));
    }
    static constexpr std::array<std::string_view, 4> leds{"off", "100", "50", "25"};
    if (const auto led = read.choice("standby_led", leds)) {
        if (display == Display::Present)
            return fail("The {} has an OLED display: its firmware uses the standby LED setting only on a module "
                        "without a display, so it does nothing here. Set display_brightness and display_dimmed "
                        "instead.",
                        name);
        edited.standby_led = static_cast<std::uint8_t>(*led);
        const EnglishScope users_language(false);
        line(users({"Standby LED brightness", "Luminosité de la LED de veille"}), app::standby_led_label(*led));
    }
    static constexpr std::array<std::string_view, 5> filters{"short_delay_sharp", "short_delay_slow", "sharp", "slow",
                                                             "super_slow"};
    const auto filter = read.choice("dac_filter", filters);
    const auto quality = read.whole("dac_sound_quality", 1, 3);
    const auto fir_mode = read.whole("dac_fir_mode", 0, 7);
    if (read.failed())
        return read.refusal();
    if (filter || quality || fir_mode) {
        if (!edited.dac)
            return fail("The {} has no DAC settings.", model_name(device.model()));
        if (filter) {
            edited.dac->filter = static_cast<dsp3::DacFilter>(*filter);
            const EnglishScope users_language(false);
            line(users({"DAC filter type", "Type de filtre du DAC"}), app::dsp3_dac_filter_label(edited.dac->filter));
        }
        if (quality) {
            edited.dac->sound_quality = static_cast<std::uint8_t>(*quality);
            line(users({"DAC sound quality", "Qualité sonore du DAC"}), sformat("{}", *quality));
        }
        if (fir_mode) {
            edited.dac->fir_mode = static_cast<std::uint8_t>(*fir_mode);
            line(users({"DAC FIR filter mode", "Mode du filtre FIR du DAC"}), sformat("{}", *fir_mode));
        }
    }
    static constexpr std::array<std::string_view, 3> channels{"left", "right", "mono"};
    if (const auto channel = read.choice("digital_input", channels)) {
        if (!edited.channel_select)
            return fail("The {} has no digital audio channel select.", model_name(device.model()));
        edited.channel_select = static_cast<dsp3::ChannelSelect>(*channel);
        const EnglishScope users_language(false);
        line(users({"Digital audio channel select", "Sélection du canal audio numérique"}),
             app::dsp3_channel_select_label(*edited.channel_select));
    }
    if (const auto on = read.flag("bridged_1_2")) {
        edited.bridged_1_2 = *on;
        line(users({"Bridged configuration", "Configuration pontée"}), sformat("CH1/CH2 {}", on_off(*on)));
    }
    if (const auto on = read.flag("bridged_3_4")) {
        if (!edited.bridged_3_4)
            return fail("bridged_3_4: the DSP3-224's outputs 3 and 4 only.");
        edited.bridged_3_4 = *on;
        line(users({"Bridged configuration", "Configuration pontée"}), sformat("CH3/CH4 {}", on_off(*on)));
    }
    if (read.failed())
        return read.refusal();
    if (lines.empty())
        return fail("Nothing to change: give at least one setting.");
    const dsp3::SettingsPatch patch = dsp3::settings_changes(current, edited);
    if (patch.is_empty())
        return fail("Nothing to change: the {} already has these settings.", name);
    if (patch.bridged_1_2 || patch.bridged_3_4)
        lines.push_back(
            for_user("Bridging takes effect when the DSP restarts; recompute the limiter afterwards.",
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
