#include "agent/devices/turntable.h"

#include "agent/tools/change.h"
#include "agent/tools/params.h"
#include "app/measurements/auto_scan.h"
#include "app/rotation_table/table_settings.h"
#include "base/unicode.h"
#include "project/settings/settings.h"

#include <algorithm>
#include <limits>

namespace korvel::agent {
namespace {

using devices::RotationTableKind;
using namespace std::chrono_literals;

constexpr std::uint32_t baud_rates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
/// A table that has just answered may still reset: its position is read once it has settled.
constexpr auto connection_settle = 1500ms;

std::string_view on_off(bool on) {
    return on ? "on" : "off";
}

std::string_view direction(bool inverted) {
    return inverted ? "inverted" : "normal";
}

std::string rates_list() {
    std::vector<std::string> rates;
    for (const std::uint32_t rate : baud_rates)
        rates.push_back(std::to_string(rate));
    return "[" + join(rates, ", ") + "]";
}

/// Reads "grbl", "spl_turntable" or "comxim".
std::optional<RotationTableKind> read_controller_param(ParamReader& read) {
    const std::optional<std::string> word = read.text("controller");
    if (!word)
        return std::nullopt;
    const std::string lower = to_lower(*word);
    if (lower == "grbl")
        return RotationTableKind::Grbl;
    if (lower == "spl_turntable")
        return RotationTableKind::SplTurntable;
    if (lower == "comxim")
        return RotationTableKind::ComXim;
    return read.refuse(fail("controller \"{}\": grbl or comxim.", *word));
}

/// Which port `port` names: its number in the report, or a name or a path.
Result<std::size_t> choose_port(const Json& given, const std::vector<devices::TablePort>& ports, std::size_t selected) {
    if (given.is_null())
        return std::min(selected, ports.size() - 1);
    if (given.number()) {
        if (const std::optional<std::int64_t> number = given.whole();
            number && *number >= 1 && std::cmp_less_equal(*number, ports.size()))
            return static_cast<std::size_t>(*number - 1);
        return fail("port {}: 1 to {}.", given.text(), ports.size());
    }
    if (const std::string* name = given.string()) {
        const auto same_letters = [](std::string_view a, std::string_view b) {
            return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
                       return std::tolower(static_cast<unsigned char>(x)) ==
                              std::tolower(static_cast<unsigned char>(y));
                   });
        };
        for (std::size_t index = 0; index < ports.size(); ++index)
            if (same_letters(ports[index].display_name, *name) || ports[index].device_path == *name)
                return index;
        return fail("No port named \"{}\": see get_turntable.", *name);
    }
    return fail("port {}: its number in get_turntable, or its name.", given.text());
}

struct ConnectionFollow {
    std::string summary;
    bool over_wifi;

    std::optional<Reply> poll(const TurntableToolsSlice& slice, Duration elapsed) const {
        const app::RotationTableState& table = slice.table;
        if (!table.connected()) {
            std::string why =
                table.last_failure ? table.last_failure->en : "Korvel shows why in Settings > Rotation Table";
            why.erase(why.find_last_not_of('.') + 1); // It ends a sentence here.
            if (over_wifi)
                return fail("The ComXim turntable did not connect over Wi-Fi: {}. The computer must have joined the "
                            "table's own Wi-Fi network first, and no other program be connected to the table.\n\n{}",
                            why, describe_turntable(slice));
            return fail("The turntable did not connect: {}.\n\n{}", why, describe_turntable(slice));
        }
        if (!table.ready || elapsed < connection_settle)
            return std::nullopt;
        app::rotation_table_read_position(table);
        return sformat("{}\n\n{}", summary, describe_turntable(slice));
    }
};

/// What a call asks, read in the order of its keys.
struct TurntableRequest {
    std::optional<bool> connect;
    std::optional<std::uint32_t> baud;
    std::optional<std::int32_t> tic_min, tic_max;
    std::optional<bool> deenergize_after_scan, energized, zero_here;
    std::optional<RotationTableKind> controller;
    std::optional<bool> comxim_wifi;
    std::optional<std::string> comxim_address;
    std::optional<std::optional<std::uint8_t>> comxim_speed;
    std::optional<bool> comxim_inverted, spl_inverted;
    std::optional<double> comxim_settling_s, comxim_margin_s;
    std::optional<double> spl_max_speed, spl_acceleration, spl_settling_s, spl_margin_s;
    std::vector<std::string> comxim_items, spl_items;

    bool only_releases_the_motor(bool port_given) const {
        return energized == false && !connect && !port_given && !baud && !tic_min && !tic_max &&
               !deenergize_after_scan && zero_here != true && !controller && !comxim_wifi && !comxim_address &&
               comxim_items.empty() && spl_items.empty();
    }

    bool asks_what_a_scan_forbids() const {
        return connect || energized || controller || comxim_wifi || comxim_address || tic_min || tic_max ||
               zero_here == true || !comxim_items.empty() || !spl_items.empty();
    }
};

/// A setting's number as the settings keep it, in single precision, so that the answer names the value kept.
float as_stored(double value) {
    return static_cast<float>(value);
}

template <class T>
std::optional<T> narrowed(std::optional<std::int64_t> value) {
    return value ? std::optional(static_cast<T>(*value)) : std::nullopt;
}

std::optional<TurntableRequest> read_request(const Json& params, ParamReader& read) {
    TurntableRequest request;
    const Json& connect = read["connect"];
    if (!connect.is_null() && !connect.boolean())
        return read.refuse(fail("connect {}: true or false.", connect.text()));
    request.connect = connect.boolean();
    if (const std::optional<std::int64_t> baud = read.whole("baud", 1, 10'000'000)) {
        if (std::ranges::find(baud_rates, *baud) == std::end(baud_rates))
            return read.refuse(fail("baud {}: one of {}.", *baud, rates_list()));
        request.baud = static_cast<std::uint32_t>(*baud);
    }
    constexpr std::int64_t least = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    request.tic_min = narrowed<std::int32_t>(read.whole("tic_min", least, most));
    request.tic_max = narrowed<std::int32_t>(read.whole("tic_max", least, most));
    request.deenergize_after_scan = read.flag("deenergize_after_scan");
    request.energized = read.flag("energized");
    request.zero_here = read.flag("zero_here");
    request.controller = read_controller_param(read);
    request.comxim_wifi = read.flag("comxim_wifi");
    if (const std::optional<std::string> address = read.text("comxim_address")) {
        const PhraseResult<std::string> normalised = app::normalize_comxim_address(*address);
        if (!normalised)
            return read.refuse(fail("comxim_address: {}.", normalised.error().en));
        request.comxim_address = *normalised;
    }
    if (const Json& speed = read["comxim_speed"]; !speed.is_null()) {
        if (const std::string* word = speed.string(); word && to_lower(trim(*word)) == "own") {
            request.comxim_speed = std::optional<std::uint8_t>();
            request.comxim_items.emplace_back("speed: the table's own");
        } else {
            ParamReader level(params, wording::devices);
            const std::optional<std::int64_t> value =
                level.whole("comxim_speed", std::int64_t(app::comxim_speed_level_range.min),
                            std::int64_t(app::comxim_speed_level_range.max));
            if (level.failed())
                return read.refuse(fail("{} Or \"own\": the table keeps the speed set with its remote control.",
                                        level.refusal().error()));
            request.comxim_speed = std::optional<std::uint8_t>(static_cast<std::uint8_t>(*value));
            request.comxim_items.push_back(sformat("speed level {}", *value));
        }
    }
    if ((request.comxim_inverted = read.flag("comxim_inverted")))
        request.comxim_items.push_back(sformat("direction {}", direction(*request.comxim_inverted)));
    if ((request.comxim_settling_s = read.number("comxim_settling_time", app::comxim_settling_range_s, " s")))
        request.comxim_items.push_back(sformat("settling time {} s", as_stored(*request.comxim_settling_s)));
    if ((request.comxim_margin_s = read.number("comxim_timeout_margin", app::timeout_margin_range_s, " s")))
        request.comxim_items.push_back(sformat("timeout margin {} s", as_stored(*request.comxim_margin_s)));
    if ((request.spl_max_speed = read.number("spl_max_speed", app::spl_speed_range_deg_s, " °/s")))
        request.spl_items.push_back(sformat("maximum speed {} °/s", as_stored(*request.spl_max_speed)));
    if ((request.spl_acceleration = read.number("spl_acceleration", app::spl_acceleration_range_deg_s2, " °/s²")))
        request.spl_items.push_back(sformat("acceleration {} °/s²", as_stored(*request.spl_acceleration)));
    if ((request.spl_inverted = read.flag("spl_inverted")))
        request.spl_items.push_back(sformat("direction {}", direction(*request.spl_inverted)));
    if ((request.spl_settling_s = read.number("spl_settling_time", app::spl_settling_range_s, " s")))
        request.spl_items.push_back(sformat("settling time {} s", as_stored(*request.spl_settling_s)));
    if ((request.spl_margin_s = read.number("spl_timeout_margin", app::timeout_margin_range_s, " s")))
        request.spl_items.push_back(sformat("timeout margin {} s", as_stored(*request.spl_margin_s)));
    if (read.failed())
        return std::nullopt;
    return request;
}

/// Applies the settings that the settings file keeps, one summary item for each.
void apply_settings(app::RotationTableState& table, project::RotationTableSettings& settings,
                    const TurntableRequest& request, std::vector<std::string>& items) {
    if (request.controller) {
        settings.rotation_table_serial_controller = *request.controller;
        items.push_back(sformat("a serial port's controller: {}", project::display_name(*request.controller)));
    }
    if (request.comxim_address) {
        settings.rotation_table_comxim_address = *request.comxim_address;
        items.push_back(sformat("Wi-Fi address {}", *request.comxim_address));
    }
    if (request.comxim_wifi) {
        settings.rotation_table_comxim_wifi = *request.comxim_wifi;
        items.emplace_back(*request.comxim_wifi ? "the ComXim turntable over Wi-Fi chosen" : "the ports chosen");
    }
    if (!request.spl_items.empty()) {
        project::SplTurntableSettings& spl = settings.rotation_table_spl;
        spl.max_speed = static_cast<float>(request.spl_max_speed.value_or(spl.max_speed));
        spl.acceleration = static_cast<float>(request.spl_acceleration.value_or(spl.acceleration));
        spl.inverted = request.spl_inverted.value_or(spl.inverted);
        spl.settling_s = static_cast<float>(request.spl_settling_s.value_or(spl.settling_s));
        spl.timeout_margin_s = static_cast<float>(request.spl_margin_s.value_or(spl.timeout_margin_s));
        app::apply_spl_turntable_settings(settings);
        std::ranges::copy(request.spl_items, std::back_inserter(items));
    }
    if (!request.comxim_items.empty()) {
        project::ComXimSettings& comxim = settings.rotation_table_comxim;
        if (request.comxim_speed)
            comxim.speed = *request.comxim_speed;
        comxim.inverted = request.comxim_inverted.value_or(comxim.inverted);
        comxim.settling_s = static_cast<float>(request.comxim_settling_s.value_or(comxim.settling_s));
        comxim.timeout_margin_s = static_cast<float>(request.comxim_margin_s.value_or(comxim.timeout_margin_s));
        app::apply_comxim_settings(table, settings);
        std::ranges::copy(request.comxim_items, std::back_inserter(items));
    }
    if (request.tic_min) {
        settings.rotation_table_tic_min = *request.tic_min;
        items.push_back(sformat("range min {} steps", *request.tic_min));
    }
    if (request.tic_max) {
        settings.rotation_table_tic_max = *request.tic_max;
        items.push_back(sformat("range max {} steps", *request.tic_max));
    }
    if (request.deenergize_after_scan) {
        settings.rotation_table_deenergize_after_scan = *request.deenergize_after_scan;
        items.push_back(sformat("de-energize after a scan {}", on_off(*request.deenergize_after_scan)));
    }
}

/// Connects or disconnects as asked. Returns whether a connection was started, and whether over Wi-Fi.
Result<std::optional<bool>> apply_connection(const TurntableToolsSlice& slice, const TurntableRequest& request,
                                             const Json& port, std::vector<std::string>& items) {
    app::RotationTableState& table = slice.table;
    const app::TableConnector connector{table, slice.settings, slice.hardware, slice.wake_up, slice.toasts};
    if (request.connect == false) {
        if (table.connected()) {
            app::disconnect_rotation_table(table);
            items.emplace_back("disconnected");
        }
        return std::nullopt;
    }
    if (request.connect != true)
        return std::nullopt;
    if (port.is_null() && slice.settings.rotation_table_comxim_wifi) {
        app::disconnect_rotation_table(table);
        const EnglishScope english;
        const PhraseResult<std::string> address = app::connect_comxim_wifi(connector);
        if (!address)
            return fail("comxim_address: {}.", address.error().en);
        items.push_back(sformat("connected to the ComXim turntable over Wi-Fi at {}", *address));
        return true;
    }
    if (!app::udev_rules_installed(slice.hardware))
        return fail(rules_missing);
    const std::vector<devices::TablePort> ports = app::rotation_table_ports(table, slice.port_listing());
    if (ports.empty())
        return fail("No turntable controller is detected: plug it in (USB) and switch it on, or for a ComXim turntable "
                    "with Wi-Fi, comxim_wifi true.");
    const Result<std::size_t> chosen = choose_port(port, ports, table.selected_port);
    if (!chosen)
        return fail(chosen.error());
    app::disconnect_rotation_table(table);
    table.selected_port = *chosen;
    slice.settings.rotation_table_comxim_wifi = false;
    app::connect_rotation_table(connector, ports[*chosen]);
    items.push_back(sformat("connected to {}", ports[*chosen].display_name));
    return false;
}

/// Sets the origin or the motor, which need a table that is there and still.
Status apply_table_commands(app::RotationTableState& table, const TurntableRequest& request, bool just_connected,
                            std::vector<std::string>& items) {
    if (!request.energized && request.zero_here != true)
        return {};
    if (!table.connected())
        return fail("No turntable is connected (connect: true first).");
    if (table.moving)
        return fail(moving_refusal);
    if (request.zero_here == true) {
        if (just_connected || !table.ready)
            return fail(table.is(RotationTableKind::ComXim)
                            ? "zero_here: the ComXim turntable is still connecting; ask again once get_turntable "
                              "shows it idle."
                            : "zero_here: the turntable is still starting; ask again once get_turntable shows it "
                              "idle.");
        app::rotation_table_set_zero(table);
        items.emplace_back("0° set at the current position");
    }
    if (!request.energized)
        return {};
    switch (table.kind()) {
    case RotationTableKind::PololuTic:
        app::set_tic_energized(table, *request.energized);
        items.emplace_back(*request.energized ? "motor energized" : "motor de-energized");
        return {};
    case RotationTableKind::Grbl:
        return fail("Only a Pololu Tic's motor is energized or de-energized from Korvel (a GRBL board drives its "
                    "own).");
    case RotationTableKind::SplTurntable:
        return fail("The SPL Turntable drives its motor by itself: it holds it during a rotation and releases it 1 s "
                    "after.");
    case RotationTableKind::ComXim: break;
    }
    return fail("The ComXim turntable drives its motor by itself.");
}

/// What a call has done so far, in order, and which of it the settings file keeps; the rest lasts as long as the
/// connection or this run does.
struct Changes {
    std::vector<std::string> items;
    std::vector<std::string> kept;

    /// "Done: …", saying which settings hold for this run only when the settings file cannot keep them.
    std::string summary(const TurntableToolsSlice& slice) const {
        const std::optional<std::string> unsaved =
            kept.empty() ? std::nullopt : settings_kept_for_this_run_only(slice.save_state);
        if (!unsaved)
            return sformat("Done: {}.", join(items, ", "));
        std::vector<std::string> lasting;
        std::ranges::copy_if(items, std::back_inserter(lasting),
                             [&](const std::string& item) { return std::ranges::count(kept, item) == 0; });
        if (lasting.empty())
            return sformat("Done for this run only: {}. {}", join(kept, ", "), *unsaved);
        return sformat("Done: {}; for this run only: {}. {}", join(lasting, ", "), join(kept, ", "), *unsaved);
    }

    /// A refusal after some changes were made: they stay, and the answer says which.
    std::string after_refusal(const TurntableToolsSlice& slice, std::string_view refusal) const {
        if (items.empty())
            return std::string(refusal);
        return sformat("{} {}", refusal, summary(slice));
    }
};

} // namespace

ToolOutcome set_turntable(const TurntableToolCall& call) {
    const TurntableToolsSlice& slice = call.slice;
    ParamReader read(call.params, wording::devices);
    const std::optional<TurntableRequest> read_request_result = read_request(call.params, read);
    if (!read_request_result)
        return read.refusal();
    const TurntableRequest& request = *read_request_result;
    const Json& port = call.params["port"];
    if (request.comxim_wifi == true && !port.is_null())
        return fail("port or comxim_wifi true, not both: the ComXim turntable over Wi-Fi has no port.");
    if (request.connect != true) {
        read.refuse_unused({"port"}, "only connect true takes a port.");
        if (read.failed())
            return read.refusal();
    }
    if (!request.only_releases_the_motor(!port.is_null()))
        if (const Status allowed = ensure_changes_allowed(slice.settings); !allowed)
            return fail(allowed.error());
    if (app::auto_scan_running(slice.project, slice.ir_sessions) && request.asks_what_a_scan_forbids())
        return fail(scan_running_refusal);
    const app::RotationTableState& table = slice.table;
    if (table.connected() && request.connect != true) {
        if (request.controller)
            return fail("controller: the table is connected; disconnect it first, or connect again with it.");
        if (request.comxim_wifi)
            return fail("comxim_wifi: the table is connected; disconnect it first, or connect again with it.");
        if (request.comxim_address && table.wifi_address)
            return fail("comxim_address: the table is connected over Wi-Fi; disconnect it first, or connect again "
                        "with it.");
    }
    const std::int32_t tic_min = request.tic_min.value_or(slice.settings.rotation_table_tic_min);
    const std::int32_t tic_max = request.tic_max.value_or(slice.settings.rotation_table_tic_max);
    if (!app::tic_range_ends.hold(tic_min, tic_max))
        return fail(app::tic_range_ends.refusal("tic_min", tic_min, "tic_max", tic_max));

    Changes changes;
    if (request.baud) {
        slice.table.grbl_baud = *request.baud;
        changes.items.push_back(sformat("baud {}", *request.baud));
    }
    apply_settings(slice.table, slice.settings, request, changes.kept);
    changes.items.insert(changes.items.end(), changes.kept.begin(), changes.kept.end());
    const Result<std::optional<bool>> started = apply_connection(slice, request, port, changes.items);
    if (!started)
        return fail(changes.after_refusal(slice, started.error()));
    if (const Status commands = apply_table_commands(slice.table, request, started->has_value(), changes.items);
        !commands)
        return fail(changes.after_refusal(slice, commands.error()));
    if (changes.items.empty())
        return fail("Nothing to change.");
    std::string summary = changes.summary(slice);
    if (*started)
        return Follow{[follow = ConnectionFollow{std::move(summary), **started}, slice](Duration elapsed) {
            return follow.poll(slice, elapsed);
        }};
    return sformat("{}\n\n{}", summary, describe_turntable(slice));
}

std::vector<Field> set_turntable_fields() {
    static const std::string address_description =
        sformat("The Wi-Fi ComXim turntable's address, host:port ({}, the one ComXim's manual gives, by default; a "
                "host alone takes port 8181)",
                project::comxim_factory_address);
    return {
        {"connect", kind::boolean, "Connect (true) or disconnect (false)"},
        {"port", kind::any,
         "With connect: the port, its number in get_turntable or its name (default: the one selected)"},
        {"controller", kind::string,
         "The controller on a serial port: \"grbl\" (an Arduino or a CNC board) or \"comxim\" (a ComXim turntable: its "
         "USB adapter looks like any serial port). Set it while disconnected, or with connect"},
        {"comxim_wifi", kind::boolean,
         "A ComXim turntable with Wi-Fi (a W in its model name) rather than a port: true chooses it, false the ports "
         "(kept for the next connections). The computer must have joined the table's own Wi-Fi network first. Set it "
         "while disconnected, or with connect"},
        {"comxim_address", kind::string, address_description},
        {"baud", kind::u32, "GRBL's baud rate (9600 to 921600; 115200 usually)"},
        {"tic_min", kind::i32,
         "Pololu Tic: the range's lowest position, steps (the range spans a full turn, centred on 0)"},
        {"tic_max", kind::i32, "Pololu Tic: the range's highest position, steps"},
        {"deenergize_after_scan", kind::boolean, "De-energize the motor when a scan ends"},
        {"energized", kind::boolean, "Pololu Tic: energize the motor (holds) or de-energize it (turns freely)"},
        {"zero_here", kind::boolean, "Make the current position 0°"},
        {"comxim_speed", kind::any,
         "ComXim turntable: its speed level, given at each connection, 0 (its slowest) to 127 (a level above its "
         "fastest gives its fastest); \"own\": the table keeps the speed set with its remote control"},
        {"comxim_inverted", kind::boolean,
         "ComXim turntable: positive angles turn it the other way (Korvel's positive angles turn counter-clockwise "
         "seen from above)"},
        {"comxim_settling_time", kind::number, "ComXim turntable: wait after a rotation before measuring, s (0 to 10)"},
        {"comxim_timeout_margin", kind::number,
         "ComXim turntable: added to the time its slowest model takes for a rotation (140 s a turn), or to half as "
         "long again as its own rotations took when Korvel timed them slower, before Korvel stops it and a running "
         "scan, s (2 to 60)"},
        {"spl_max_speed", kind::number, {}, Presence::Optional, Listing::Unlisted},
        {"spl_acceleration", kind::number, {}, Presence::Optional, Listing::Unlisted},
        {"spl_inverted", kind::boolean, {}, Presence::Optional, Listing::Unlisted},
        {"spl_settling_time", kind::number, {}, Presence::Optional, Listing::Unlisted},
        {"spl_timeout_margin", kind::number, {}, Presence::Optional, Listing::Unlisted},
    };
}

} // namespace korvel::agent
