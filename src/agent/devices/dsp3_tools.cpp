#include "agent/devices/dsp3_tools.h"

#include "agent/devices/dsp3_change.h"

#include "agent/tools/params.h"
#include "app/dsp3/dsp3_manager.h"
#include "app/dsp3/link_texts.h"
#include "app/dsp3/module_texts.h"
#include "dsp3/fixed_point.h"

#include <algorithm>
#include <cmath>

namespace korvel::agent {

using namespace devices::dsp3;

namespace {

constexpr auto status_settle = std::chrono::milliseconds(500);
constexpr auto status_wait = std::chrono::seconds(6);
constexpr auto connect_wait = std::chrono::seconds(10);
constexpr auto disconnect_wait = std::chrono::seconds(5);

std::string joined(const std::vector<std::string>& items, std::string_view separator = ", ") {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : std::string(separator)) + item;
    return text;
}

std::string input_source_name(InputCode input) {
    static constexpr std::array<std::string_view, 9> names{
        "auto", "xlr", "rca", "sub", "spdif", "aes", "optical", "internal_spdif", "internal_i2s"};
    return input.code < names.size() ? std::string(names[input.code]) : sformat("unknown ({})", input.raw);
}

std::string limiter_text(const LimiterSettings& limiter, std::size_t outputs) {
    std::vector<std::string> items;
    if (const auto* per_output = std::get_if<LimiterPerOutput>(&limiter)) {
        for (std::size_t i = 0; i < std::min(outputs, per_output->outputs.size()); ++i) {
            const LimiterOutput& out = per_output->outputs[i];
            items.push_back(sformat("output {}: {}, {} W, {:.1} Ω, attack {:.2} ms, decay {}", i + 1,
                                    out.enabled ? "on" : "off", out.power_w, out.impedance_ohm,
                                    limiter_time_from_raw(out.attack_code), out.decay));
        }
        return joined(items, "; ");
    }
    const auto& shared = std::get<LimiterShared>(limiter);
    for (std::size_t i = 0; i < std::min(outputs, shared.loads.size()); ++i)
        items.push_back(
            sformat("output {}: {} W, {:.1} Ω", i + 1, shared.loads[i].power_w, shared.loads[i].impedance_ohm));
    return sformat("{}; attack {:.1} ms, release {:.1} ms", joined(items, "; "), shared.attack_ms, shared.release_ms);
}

std::string on_off(bool on) {
    return on ? "on" : "off";
}

bool display_linked(const Dsp3Device& device) {
    return (device.identity.option_flags & 0x10) != 0;
}

bool firmware_newer(const Dsp3Device& device) {
    return classify_firmware(device.model(), device.identity.firmware) == FirmwareClass::Newer;
}

std::string settings_text(const Dsp3Device& device) {
    const DeviceSettings settings = DeviceSettings::from_status(device.status, device.identity.is_224);
    const auto code = static_cast<std::uint8_t>(settings.power_mode);
    std::vector<std::string> items{sformat("shutdown power mode {}", code == 0   ? std::string("standby")
                                                                     : code == 1 ? std::string("low_power")
                                                                                 : sformat("unknown ({})", code)),
                                   sformat("off after {} min", settings.auto_power_off_min),
                                   sformat("signal detection {} (level ON {}, level OFF {})",
                                           on_off(settings.signal_detection), settings.detection_on_level + 1,
                                           settings.detection_off_level + 1),
                                   sformat("wake on line {}", on_off(settings.wake_on_mains)),
                                   sformat("master unit {}", settings.slave ? "off (a slave)" : "on")};
    const bool subin_board = (device.identity.option_flags & 0x04) != 0;
    if (settings.subin_absolute && (*settings.subin_absolute || subin_board))
        items.push_back(sformat("SUBIN volume is absolute {}", on_off(*settings.subin_absolute)));
    if (display_linked(device) || firmware_newer(device))
        items.push_back(
            sformat("display brightness {}, dimmed {}", settings.display_brightness, settings.display_dimmed));
    if (!display_linked(device) || firmware_newer(device)) {
        static constexpr std::array<std::string_view, 4> leds{"off", "100%", "50%", "25%"};
        items.push_back(sformat("standby LED brightness {}", settings.standby_led < leds.size()
                                                                 ? std::string(leds[settings.standby_led])
                                                                 : sformat("unknown ({})", settings.standby_led)));
    }
    if (settings.dac) {
        static constexpr std::array<std::string_view, 5> filters{"short_delay_sharp", "short_delay_slow", "sharp",
                                                                 "slow", "super_slow"};
        const auto filter = static_cast<std::uint8_t>(settings.dac->filter);
        items.push_back(
            sformat("DAC filter type {}, sound quality {}, FIR filter mode {}",
                    filter < filters.size() ? std::string(filters[filter]) : sformat("unknown ({})", filter),
                    settings.dac->sound_quality, settings.dac->fir_mode));
    }
    if (settings.channel_select) {
        static constexpr std::array<std::string_view, 5> channels{"left", "right", "mono", "user mixer", "mixer off"};
        const auto channel = static_cast<std::uint8_t>(*settings.channel_select);
        items.push_back(sformat("digital audio channel select {}", channel < channels.size()
                                                                       ? std::string(channels[channel])
                                                                       : sformat("unknown ({})", channel)));
    }
    items.push_back(
        sformat("bridged configuration CH1/CH2 {}{}", on_off(settings.bridged_1_2),
                settings.bridged_3_4 ? sformat(", CH3/CH4 {}", on_off(*settings.bridged_3_4)) : std::string()));
    return joined(items, "; ");
}

std::string hardware_text(const Dsp3Device& device) {
    const Dsp3Identity& identity = device.identity;
    std::vector<std::string> items;
    if (identity.product_code != 0)
        items.push_back(sformat("module {}", product_name(identity.product_code, identity.product_variant)));
    if (identity.channel_3 != fitting_not_reported)
        items.push_back(sformat("third channel {}", on_off(identity.channel_3 == 1)));
    if (identity.fan != fitting_not_reported)
        items.push_back(sformat("fan {}", identity.fan == 1 ? "installed" : "not installed"));
    std::vector<std::string> boards;
    if (device.model() == Dsp3Model::Dsp3_213 && (identity.option_flags & 0x04) != 0)
        boards.emplace_back("SUBIN");
    if ((identity.option_flags & 0x02) != 0)
        boards.emplace_back("DIGIN");
    if (!boards.empty())
        items.push_back(sformat("input boards {}", joined(boards, " ")));
    items.emplace_back(
        firmware_newer(device)
            ? "display unknown (firmware newer than Korvel knows): display brightness and standby LED both offered"
        : display_linked(device)
            ? "OLED display linked at power-up: display_brightness and display_dimmed apply (the display takes a new "
              "level at the next screen it draws, e.g. a volume change); the standby LED setting does nothing"
            : "no display linked at power-up: standby_led applies (the front LED in standby, seen at the next "
              "standby); the display brightness does nothing");
    return joined(items, "; ");
}

std::string describe_module(const Dsp3Device& device, bool current) {
    const StatusReport& status = device.status;
    const Version firmware = device.identity.firmware;
    std::string text = sformat("### {}{}\n- {} {}, firmware {}{}\n", dsp3_module_name(device),
                               current ? " — the one Korvel's window controls" : "", model_name(device.model()),
                               device.info.path, version_text(firmware),
                               classify_firmware(device.model(), firmware) == FirmwareClass::TooOld
                                   ? " (too old: read only, update it with Hypex Filter Design)"
                                   : "");
    const auto* fixed = std::get_if<StartVolumeFixed>(&status.start_volume);
    text += sformat("- Filter preset {}{}; volume {:.1} dB{}; volume on start {}\n", status.preset,
                    status.preset_loading ? " (loading)" : "", status.volume_db,
                    std::abs(status.actual_volume_db - status.volume_db) >= 0.05
                        ? sformat(" (applied: {:.1} dB)", status.actual_volume_db)
                        : std::string(),
                    fixed ? sformat("{:.1} dB", fixed->db) : std::string("the last volume"));
    std::vector<std::string> outputs;
    const std::size_t count = std::min(device.outputs(), status.output_mutes.size());
    for (std::size_t i = 0; i < count; ++i)
        outputs.push_back(sformat("{} {}", i + 1, status.output_mutes[i] ? "muted" : "on"));
    text += sformat("- Mute: {}; outputs: {}\n", status.global_mute ? "ALL MUTED" : "off", joined(outputs));
    std::vector<std::string> forced;
    const auto codes = split_preset_input_codes(static_cast<std::uint32_t>(status.preset_config[0]) |
                                                static_cast<std::uint32_t>(status.preset_config[1]) << 8 |
                                                static_cast<std::uint32_t>(status.preset_config[2]) << 16);
    for (std::size_t p = 0; p < 3; ++p)
        forced.push_back(sformat("preset {} {}", p + 1, input_source_name(codes[p])));
    const bool digital = status.active_input.code >= 4 && status.active_input.code <= 8;
    text +=
        sformat("- Force input: {}; active input {}{}, {}\n", joined(forced), input_source_name(status.active_input),
                digital && status.digital_rate_hz != 0 ? sformat(", {:.1} kHz", status.digital_rate_hz / 1000.0)
                                                       : std::string(),
                status.signal_detected ? "signal" : "no signal");
    std::vector<std::string> available;
    for (const InputCode input : app::offered_inputs(device, {}))
        if (input.code != 8)
            available.push_back(input_source_name(input));
    text += sformat("- Inputs available (by the module's boards): {}\n", joined(available));
    std::vector<std::string> eq;
    for (std::size_t p = 0; p < 3; ++p)
        eq.push_back(sformat("preset {} {}", p + 1, (status.preset_config[p] & 0x10) != 0 ? "on" : "off"));
    text += sformat("- Equalizer (EQ): {}; preset volume offsets {:.1} / {:.1} / {:.1} dB\n", joined(eq),
                    status.volume_offsets_db[0], status.volume_offsets_db[1], status.volume_offsets_db[2]);
    const auto levels = [](const std::vector<std::uint16_t>& raw) {
        std::vector<std::string> items;
        for (const double db : meter_levels_db(raw))
            items.push_back(sformat("{:.1}", db));
        return joined(items);
    };
    text +=
        sformat("- Levels (dBFS): inputs {}; outputs {}\n", levels(status.input_meters), levels(status.output_meters));
    std::vector<std::string> temperatures;
    for (const TemperatureSensor& sensor : status.temperatures)
        temperatures.push_back(sensor.state == 0                        ? sformat("{} °C", sensor.celsius)
                               : sensor.state == 2 || sensor.state == 3 ? std::string("sensor fault")
                                                                        : std::string("—"));
    text += sformat("- Temperatures {}; fan {}; health {}\n", joined(temperatures), status.fan_level,
                    joined(health_items(device.model(), status)));
    text += sformat("- Settings: {}\n", settings_text(device));
    text += sformat("- Hardware: {}\n", hardware_text(device));
    text += sformat("- Limiter: soft-clip {}; {}{}\n", (status.settings_flags & soft_clip_bit) != 0 ? "on" : "off",
                    limiter_text(dsp3_limiter_settings(device.hardware, device.model()), device.outputs()),
                    device.hardware ? "" : " (could not be read: defaults)");
    if (device.routing) {
        std::vector<std::string> presets;
        for (std::size_t p = 0; p < device.routing->presets.size(); ++p) {
            const PresetRouting& routing = device.routing->presets[p];
            std::vector<std::string> feeds;
            for (const OutputRoute& route : routing.outputs)
                feeds.push_back(route.source == RouteSource::Left    ? std::string("left")
                                : route.source == RouteSource::Right ? std::string("right")
                                : route.source == RouteSource::Mixer ? std::string("mixer")
                                                                     : sformat("unknown ({})", route.raw));
            presets.push_back(sformat("preset {}: mixer L {:.3}, R {:.3}, L+R {:.3}; outputs {}", p + 1,
                                      routing.mixer_left, routing.mixer_right, routing.mixer_sum, joined(feeds)));
        }
        text += sformat("- Routing: {}\n", joined(presets, " | "));
    }
    if (status.is_protected)
        text += status.unlocked ? "- Password-protected, unlocked.\n"
                                : "- Password-protected and locked: only what its owner allowed can change; the user "
                                  "unlocks it in Korvel's Hypex DSP Manager.\n";
    return text;
}

bool link_ready(const app::Dsp3ManagerState& state) {
    const auto& link = state.link;
    return link && link->running() && !link->devices().empty() && !link->connecting();
}

} // namespace

ToolOutcome dsp3_status(const Dsp3ToolCall& call) {
    app::Dsp3ManagerState& dsp3 = call.slice.dsp3;
    const Json& device = call.params["device"];
    if (link_ready(dsp3)) {
        if (device.is_null())
            return describe_dsp3_link(dsp3);
        auto module = resolve_dsp3_module(dsp3, device);
        if (!module)
            return fail(module.error());
        return describe_module(*module, true);
    }
    dsp3.open = true;
    return Follow{[&dsp3](Duration elapsed) -> std::optional<Reply> {
        if (!(link_ready(dsp3) && elapsed > status_settle) && elapsed <= status_wait)
            return std::nullopt;
        return describe_dsp3_link(dsp3);
    }};
}

namespace {

Follow follow_connect(app::Dsp3ManagerState& dsp3, const Dsp3DeviceInfo& info, std::uint64_t errors_before) {
    return {[&dsp3, info, errors_before](Duration elapsed) -> std::optional<Reply> {
        const auto& link = dsp3.link;
        if (link && link->running()) {
            if (const Dsp3Device* device = link->device(info.path); device && device->info.serial == info.serial) {
                if (dsp3.chosen_key != device->info.path)
                    dsp3.select_device(*device);
                return sformat("Connected to the {}; Korvel's window controls it.\n\n{}", dsp3_module_name(*device),
                               describe_dsp3_link(dsp3));
            }
            // Only an error that came after this connect was asked for ends the wait.
            if (!link->connecting() && link->last_error() && link->errors_reported() > errors_before)
                return fail("The module did not connect: {}.", dsp3_link_error_text(*link->last_error()));
        }
        if (elapsed > connect_wait)
            return describe_dsp3_link(dsp3);
        return std::nullopt;
    }};
}

} // namespace

ToolOutcome dsp3_connect(const Dsp3ToolCall& call) {
    app::Dsp3ManagerState& dsp3 = call.slice.dsp3;
    ParamReader read(call.params, wording::devices);
    static constexpr std::array<std::string_view, 3> actions{"connect", "disconnect", "pick"};
    const std::optional<std::size_t> action = read.choice("action", actions);
    if (read.failed())
        return read.refusal();
    if (!action)
        return fail("action: connect, disconnect or pick.");
    dsp3.open = true;
    if (!dsp3.link || !dsp3.link->running())
        return fail("Korvel opened its Hypex DSP Manager, which starts the DSP3 link: ask again in a few seconds.");
    Dsp3Link& link = *dsp3.link;
    const Json& device = call.params["device"];
    if (*action == 0) {
        Dsp3DeviceInfo info;
        if (!device.is_null()) {
            auto found = find_dsp3_module(dsp3, device);
            if (!found)
                return fail(found.error());
            info = *found;
        } else {
            const auto free = std::ranges::find_if(
                link.found(), [&](const Dsp3DeviceInfo& i) { return !i.bootloader && link.device(i.path) == nullptr; });
            if (free == link.found().end())
                return fail("Every attached module is already connected (or none is attached: see dsp3_status).");
            info = *free;
        }
        if (link.device(info.path) != nullptr)
            return "Already connected.\n\n" + describe_dsp3_link(dsp3);
        const std::uint64_t before = link.errors_reported();
        link.connect(info.path);
        return follow_connect(dsp3, info, before);
    }
    if (*action == 1) {
        std::string key;
        if (!device.is_null()) {
            auto found = find_dsp3_module(dsp3, device);
            if (!found)
                return fail(found.error());
            key = found->path;
        } else if (const Dsp3Device* chosen = dsp3.chosen()) {
            key = chosen->info.path;
        } else {
            return fail("No module is connected.");
        }
        if (link.device(key) == nullptr)
            return fail("This module is not connected.");
        if (link.pending())
            return fail("An operation runs on the DSP3: wait for its end.");
        link.disconnect(key);
        return Follow{[&dsp3, key](Duration elapsed) -> std::optional<Reply> {
            if (dsp3.link && dsp3.link->running() && dsp3.link->device(key) == nullptr)
                return "Disconnected (for Hypex Filter Design, for example); it connects again when picked or "
                       "plugged in again.\n\n" +
                       describe_dsp3_link(dsp3);
            if (elapsed > disconnect_wait)
                return describe_dsp3_link(dsp3);
            return std::nullopt;
        }};
    }
    if (device.is_null())
        return fail("device: the module to control (its serial, or its number in dsp3_status).");
    auto module = resolve_dsp3_module(dsp3, device);
    if (!module)
        return fail(module.error());
    return sformat("Korvel's Hypex DSP Manager now controls the {}.", dsp3_module_name(*module));
}

std::string describe_dsp3_module(const Dsp3Device& device, bool current) {
    return describe_module(device, current);
}

std::string describe_dsp3_link(const app::Dsp3ManagerState& dsp3) {
    const auto& link = dsp3.link;
    if (!link || !link->running())
        return "## Hypex DSP3\nThe DSP3 link is not running.";
    std::string text = "## Hypex DSP3\n";
    if (link->found().empty()) {
        text += "No module is attached: connect the amplifier with a USB cable and switch it on (a FusionAmp in "
                "standby switches its USB off).\n";
    } else {
        text += "Attached:\n";
        for (std::size_t n = 0; n < link->found().size(); ++n) {
            const Dsp3DeviceInfo& info = link->found()[n];
            const Dsp3Device* device = link->device(info.path);
            const std::string state = device != nullptr ? "connected"
                                      : info.bootloader ? "bootloader mode (recover it with Hypex Filter Design)"
                                      : link->connecting() && link->connecting()->path == info.path ? "connecting"
                                                                                                    : "not connected";
            text += sformat("{}. {} serial {} — {}\n", n + 1, model_name(info.model), info.serial, state);
        }
    }
    if (link->pending()) {
        const EnglishScope english;
        std::string running = app::job_progress_text(link->pending()->kind);
        if (running.ends_with("…"))
            running.resize(running.size() - std::string_view("…").size());
        text += sformat("Running: {}.\n", running);
    }
    if (link->identifying())
        text += "The identification noise is playing.\n";
    if (link->last_error())
        text += sformat("Last error: {}.\n", dsp3_link_error_text(*link->last_error()));
    for (const Dsp3Device& device : link->devices())
        text += "\n" + describe_module(device, dsp3.chosen_key == device.info.path);
    return text;
}

} // namespace korvel::agent
