#include "agent/devices/turntable.h"

#include "agent/tools/params.h"
#include "app/measurements/auto_scan.h"
#include "app/rotation_table/table_settings.h"
#include "base/unicode.h"
#include "project/settings/settings.h"

#include <algorithm>
#include <cmath>

namespace korvel::agent {
namespace {

using devices::PortKind;
using devices::RotationTableKind;
using namespace std::chrono_literals;

constexpr auto least_move = 500ms;
constexpr double arrived_deg = 1.0;
constexpr double move_margin_s = 5.0;
constexpr double fixed_move_s = 120.0;
constexpr double halt_timeout_s = 10.0;
/// How long the answer to a fault waits for a table that still turns after it (braking to a hold, running home) to
/// stand, so that it tells where the table stopped.
constexpr double fault_read_s = 1.0;

/// How an angle that Korvel no longer knows is told: a link lost while the table turned, a ComXim table stopped
/// inside a rotation, a GRBL board that has not said where it stands since its fault (silent, in a critical alarm,
/// started again or homed), a Tic no longer sure of its position.
std::string unknown_angle_of(const app::RotationTableState& table) {
    constexpr std::string_view zero_here = "set_turntable zero_here true once it stands where 0° should be";
    if (!table.connected())
        return sformat("at an unknown angle: the link was lost while it turned (connect it again, then {})", zero_here);
    switch (table.kind()) {
    case RotationTableKind::Grbl:
        return sformat("at an unknown angle: the board has not said where it stands since its fault (get_turntable "
                       "tells it once it does; if its zero is lost, {})",
                       zero_here);
    case RotationTableKind::PololuTic:
        return sformat("at an unknown angle: the Tic is no longer sure of its position ({})", zero_here);
    case RotationTableKind::ComXim:
    case RotationTableKind::SplTurntable: break;
    }
    return sformat("at an unknown angle: it stopped inside a rotation and does not say where it stands ({})",
                   zero_here);
}

std::string_view kind_name(RotationTableKind kind) {
    return project::display_name(kind);
}

std::string_view on_off(bool on) {
    return on ? "on" : "off";
}

std::string_view level_name(devices::NoticeKind kind) {
    switch (kind) {
    case devices::NoticeKind::Warning: return "warning";
    case devices::NoticeKind::Error: return "fault";
    case devices::NoticeKind::Plain:
    case devices::NoticeKind::Success: break;
    }
    return "info";
}

// ---- The report ----

void port_lines(std::string& report, app::RotationTableState& table, const project::RotationTableSettings& settings,
                const app::PortListing& listing) {
    const std::vector<devices::TablePort>& ports = app::rotation_table_ports(table, listing);
    if (ports.empty()) {
        report += "- Ports: none detected.\n";
        return;
    }
    report += "- Ports:\n";
    for (std::size_t index = 0; index < ports.size(); ++index) {
        const devices::TablePort& port = ports[index];
        const std::string_view kind =
            port.kind == PortKind::PololuTic ? "Pololu Tic" : kind_name(settings.rotation_table_serial_controller);
        const bool selected = index == table.selected_port && !settings.rotation_table_comxim_wifi;
        sformat_to(report, "  {}. {} ({}){}\n", index + 1, port.display_name, kind, selected ? ", selected" : "");
    }
}

void message_lines(std::string& report, const std::deque<app::TableMessage>& messages) {
    if (messages.empty())
        return;
    report += "- Its last messages:\n";
    for (const app::TableMessage& message : messages)
        sformat_to(report, "  - {}: {}\n", level_name(message.kind), message.text.en);
}

void connection_lines(std::string& report, const app::RotationTableState& table,
                      const project::RotationTableSettings& settings) {
    // A controller that cannot turn the table is not idle: it says why (an alarm, a hold, an open door, no answer).
    const std::string_view motion = table.moving               ? "moving"
                                    : !table.condition.empty() ? std::string_view(table.condition.en)
                                                               : "idle";
    // Until the table has answered there is no angle to tell, and it is not idle yet.
    const std::string state = table.angle() == app::RotationTableState::Angle::NotAnswered
                                  ? std::string("starting (Korvel checks that it answers)")
                                  : sformat("{}, {}", turntable_angle_words(table), motion);
    if (!table.connected()) {
        if (settings.rotation_table_comxim_wifi)
            report += "- Not connected; the ComXim turntable over Wi-Fi is chosen (comxim_wifi false for the ports)\n";
        else if (settings.rotation_table_serial_controller == RotationTableKind::ComXim)
            report += "- Not connected; a serial port is a ComXim turntable's (115200 baud; set_turntable controller "
                      "\"grbl\" for a GRBL board)\n";
        else if (settings.rotation_table_serial_controller == RotationTableKind::SplTurntable)
            report += "- Not connected; a serial port is taken for an SPL Turntable's, which Korvel does not support "
                      "yet: it refuses to connect to it (set_turntable controller \"grbl\" or \"comxim\")\n";
        else
            sformat_to(report,
                       "- Not connected; a serial port is a GRBL controller's, at {} baud (set_turntable controller "
                       "\"comxim\" for a ComXim turntable)\n",
                       table.grbl_baud);
        return;
    }
    switch (table.kind()) {
    case RotationTableKind::ComXim:
        sformat_to(report, "- Connected: {}{}; {}\n", app::comxim_firmware_label(table.model, table.firmware),
                   table.wifi_address ? sformat(", over Wi-Fi at {}", *table.wifi_address) : std::string(), state);
        report += "- Korvel keeps it within half a turn of 0° either way (the cables), turning it by the difference "
                  "from where Korvel counts it stands: the table does not say its angle, so Korvel adds up the "
                  "rotations that it ends, from where it stood when connected; it says itself when a rotation is "
                  "over, and its stop stops it where it is, which leaves its angle unknown until zero_here.\n";
        message_lines(report, table.messages);
        return;
    case RotationTableKind::SplTurntable: // Never connected: Korvel refuses it.
    case RotationTableKind::Grbl: break;
    case RotationTableKind::PololuTic:
        sformat_to(report, "- Connected: {}; {}\n", kind_name(table.kind()), state);
        sformat_to(report, "- Motor {}; range {} to {} steps ({:.1} steps/°)\n",
                   table.energized ? "energized" : "de-energized", settings.rotation_table_tic_min,
                   settings.rotation_table_tic_max,
                   (static_cast<float>(settings.rotation_table_tic_max) -
                    static_cast<float>(settings.rotation_table_tic_min)) /
                       360.0F);
        return;
    }
    sformat_to(report, "- Connected: {}; {}\n", kind_name(table.kind()), state);
}

double spl_half_turn_s(const project::SplTurntableSettings& settings) {
    const project::SplTurntableSettings limited = app::limited_spl_settings(settings);
    const double ramp_s = limited.max_speed / limited.acceleration;
    const double ramps_deg = limited.acceleration * ramp_s * ramp_s;
    return ramps_deg > 180.0 ? 2.0 * std::sqrt(180.0 / limited.acceleration)
                             : 2.0 * ramp_s + (180.0 - ramps_deg) / limited.max_speed;
}

} // namespace

std::string turntable_angle_words(const app::RotationTableState& table) {
    switch (table.angle()) {
    case app::RotationTableState::Angle::NotAnswered: return "with no angle yet (it has not answered)";
    case app::RotationTableState::Angle::Unknown: return unknown_angle_of(table);
    case app::RotationTableState::Angle::Known: break;
    }
    return sformat("at {:+.1}°", table.position_deg);
}

std::optional<std::string> turntable_move_refusal(const app::RotationTableState& table) {
    const std::optional<app::MoveBar> bar = app::rotation_table_move_bar(table);
    if (!bar)
        return std::nullopt;
    switch (bar->cause) {
    case app::MoveBar::Cause::Condition:
        return sformat("{} The user was not asked: the table would refuse the move (set_turntable connect true "
                       "connects it again).",
                       bar->why.en);
    case app::MoveBar::Cause::AngleUnknown: break;
    }
    return sformat("The turntable is {}.", unknown_angle_of(table));
}

void tell_table_mishaps(app::RotationTableState& table, Reply& reply) {
    const std::string told = app::untold_mishaps_words(table);
    if (told.empty())
        return;
    if (reply)
        *reply += told;
    else
        reply = std::unexpected(reply.error() + told);
}

std::string describe_turntable(app::RotationTableState& table, const project::RotationTableSettings& settings,
                               const app::PortListing& listing) {
    std::string report = "## Turntable\n";
    if (!app::udev_rules_installed(listing.hardware))
        sformat_to(report, "{}\n", rules_missing);
    port_lines(report, table, settings, listing);
    sformat_to(report,
               "- Wi-Fi: a ComXim turntable with Wi-Fi (a W in its model name) is its own Wi-Fi network, named after "
               "the table's model (password 35172604 in ComXim's manual), which the computer joins first. That "
               "network has no internet: without a wired connection as well, the computer goes offline, the "
               "assistant too, until it leaves the table's network (say so before the user joins it). Korvel reaches "
               "the table at {} (comxim_address){}\n",
               settings.rotation_table_comxim_address,
               settings.rotation_table_comxim_wifi ? ", chosen" : "; comxim_wifi true chooses it");
    connection_lines(report, table, settings);
    if (!table.connected() || table.is(RotationTableKind::Grbl) || table.is(RotationTableKind::PololuTic))
        sformat_to(report, "- De-energize the motor after a scan (Pololu Tic): {}\n",
                   on_off(settings.rotation_table_deenergize_after_scan));
    if (settings.rotation_table_serial_controller == RotationTableKind::SplTurntable) {
        const project::SplTurntableSettings& spl = settings.rotation_table_spl;
        sformat_to(report,
                   "- SPL Turntable settings (kept for when Korvel supports it): spl_max_speed {} °/s, "
                   "spl_acceleration {} °/s², spl_inverted {}, spl_settling_time {} s, spl_timeout_margin {} s; half "
                   "a turn should take {:.0} s\n",
                   spl.max_speed, spl.acceleration, spl.inverted, spl.settling_s, spl.timeout_margin_s,
                   spl_half_turn_s(spl));
    }
    if (table.is(RotationTableKind::ComXim) || settings.rotation_table_comxim_wifi ||
        settings.rotation_table_serial_controller == RotationTableKind::ComXim) {
        const project::ComXimSettings& comxim = settings.rotation_table_comxim;
        sformat_to(report,
                   "- ComXim settings (set_turntable): comxim_speed {}, comxim_inverted {}, comxim_settling_time {} "
                   "s, comxim_timeout_margin {} s (added to the time its slowest model takes, 140 s a turn, or to "
                   "half as long again as the table's own rotations took, when Korvel timed them slower)\n",
                   comxim.speed ? sformat("{} (its own levels, 0 the slowest)", *comxim.speed)
                                : std::string("\"own\" (the table keeps the speed set with its remote control)"),
                   comxim.inverted, comxim.settling_s, comxim.timeout_margin_s);
    }
    if (app::auto_scan_running(listing.project, listing.ir_sessions))
        report += "- A turntable scan is running.\n";
    return report;
}

std::string describe_turntable(const TurntableToolsSlice& slice) {
    return describe_turntable(slice.table, slice.settings, slice.port_listing());
}

namespace {

// ---- Halting and moving ----

/// Follows a stop until the table stands, and says where: GRBL says it once its reset is over.
struct HaltFollow {
    double timeout_s;

    std::optional<Reply> poll(const app::RotationTableState& table, Duration elapsed) const {
        if (!table.connected())
            return fail("The turntable was disconnected while it stopped.");
        if (elapsed < least_move && table.is(RotationTableKind::Grbl))
            return std::nullopt;
        if (!table.moving) {
            if (table.is(RotationTableKind::ComXim) && table.known_position_deg())
                return sformat("The ComXim turntable is stopped. It does not say where it stands: Korvel counts it "
                               "at {:+.1}°, where its last whole rotation ended (zero_here sets 0° where it is).{}",
                               table.position_deg, scan_note);
            if (table.is(RotationTableKind::ComXim))
                return sformat("The ComXim turntable is stopped, {}.{}", turntable_angle_words(table), scan_note);
            return sformat("The turntable is stopped {}.{}", turntable_angle_words(table), scan_note);
        }
        if (to_seconds(elapsed) <= timeout_s)
            return std::nullopt;
        return fail("The turntable was told to stop, but still reports moving after {:.0} s, {}.", timeout_s,
                    turntable_angle_words(table));
    }

    static constexpr std::string_view scan_note =
        " A running scan goes on to its next angle unless the user stops it in its IR Management window.";
};

ToolOutcome halt_turntable(const TurntableToolCall& call) {
    app::RotationTableState& table = call.slice.table;
    if (!table.connected() || table.is(RotationTableKind::SplTurntable))
        return fail("No turntable is connected.");
    app::rotation_table_stop(table);
    if (table.is(RotationTableKind::PololuTic)) {
        table.moving = false;
        app::rotation_table_read_position(table);
    }
    return Follow{
        [follow = HaltFollow{halt_timeout_s}, &table](Duration elapsed) { return follow.poll(table, elapsed); }};
}

/// What stands in the way of a move: a scan, a table that would refuse it, a move, or a table still starting. Checked
/// again after the user's yes.
Status check_table_free(const TurntableToolsSlice& slice) {
    const app::RotationTableState& table = slice.table;
    if (app::auto_scan_running(slice.project, slice.ir_sessions))
        return fail(scan_running_refusal);
    // What the table would refuse comes first, as the Rotation Table tab says it: a board that stopped behind its
    // open door may still be letting go of its move, and waiting for that would not make it take the next one.
    if (const std::optional<std::string> refused = turntable_move_refusal(table))
        return fail(*refused);
    if (table.moving)
        return fail(moving_refusal);
    if (table.angle() == app::RotationTableState::Angle::NotAnswered)
        return fail(table.is(RotationTableKind::ComXim)
                        ? "The ComXim turntable is still connecting: ask again in a moment."
                        : "The turntable is still starting: ask again in a moment.");
    return {};
}

struct MoveFollow {
    std::uint64_t fault_count;
    std::uint64_t stop_count;
    double target_deg;
    double timeout_s;
    /// When the fault came: its answer tells the angle read after it, or that it is unknown.
    mutable std::optional<Duration> faulted_at;

    std::optional<Reply> poll(app::RotationTableState& table, Duration elapsed) const {
        if (table.fault_count != fault_count) {
            if (!faulted_at)
                faulted_at = elapsed;
            // A table that stands tells its angle now, or that it lost it, which no wait would bring back (a silent
            // board, an alarm, a restart). Only one that still turns may yet stand and say where.
            const bool still_turning = table.connected() && table.moving;
            if (still_turning && to_seconds(elapsed - *faulted_at) < fault_read_s)
                return std::nullopt;
            // What stopped the move, not what followed from it.
            return fail("The turntable stopped on a fault, {}: {}", turntable_angle_words(table),
                        table.first_fault_since(fault_count).en);
        }
        if (!table.connected())
            return fail("The turntable was disconnected while turning.");
        if (table.stop_count != stop_count && !table.moving)
            return fail("The move to {:+.1}° was stopped in Korvel, {}.", target_deg, turntable_angle_words(table));
        // A table that stopped where it cannot say gets no nearer by waiting, fault or none.
        if (!table.position_known && !table.moving)
            return fail("The turntable stopped on its way to {:+.1}°, {}.", target_deg, turntable_angle_words(table));
        if (elapsed < least_move)
            return std::nullopt;
        if (std::abs(table.position_deg - static_cast<float>(target_deg)) < static_cast<float>(arrived_deg) &&
            !table.moving)
            return sformat("The turntable is at {:+.1}°.", table.position_deg);
        if (to_seconds(elapsed) <= timeout_s)
            return std::nullopt;
        // The move given up is stopped on the table too, so that it does not end later unwatched.
        const bool was_moving = table.moving;
        app::rotation_table_stop(table);
        return fail("The turntable did not reach {:+.1}° in {:.0} s: it is {}{}.", target_deg, timeout_s,
                    turntable_angle_words(table), was_moving ? " and still moving" : "");
    }
};

ToolOutcome start_turntable_move(const TurntableToolsSlice& slice, double target_deg) {
    app::RotationTableState& table = slice.table;
    const project::Settings& settings = slice.settings;
    if (!table.connected())
        return fail("The turntable was disconnected.");
    // The user may have started a scan or a move while the question waited.
    if (const Status free = check_table_free(slice); !free)
        return fail(free.error());
    const double rotation = static_cast<float>(target_deg) - table.position_deg;
    const double timeout_s =
        table.is(RotationTableKind::PololuTic)
            ? fixed_move_s
            : app::rotation_table_timing(table, settings).deadline_s(settings, rotation) + move_margin_s;
    if (table.is(RotationTableKind::PololuTic) && !table.energized)
        app::set_tic_energized(table, true);
    app::rotation_table_move_to(table, settings, static_cast<float>(target_deg));
    const MoveFollow follow{table.fault_count, table.stop_count, target_deg, timeout_s};
    return Follow{[follow, &table](Duration elapsed) {
        std::optional<Reply> reply = follow.poll(table, elapsed);
        if (reply)
            tell_table_mishaps(table, *reply);
        return reply;
    }};
}

ToolOutcome move_turntable(const TurntableToolCall& call) {
    const app::RotationTableState& table = call.slice.table;
    ParamReader read(call.params, wording::devices);
    const std::optional<double> angle = read.number("angle", {-180.0, 180.0}, "°");
    if (read.failed())
        return read.refusal();
    if (!angle)
        return fail("angle: degrees, -180 to 180.");
    if (!table.connected())
        return fail("No turntable is connected: set_turntable with connect: true first.");
    if (const Status free = check_table_free(call.slice); !free)
        return fail(free.error());
    const Phrase question =
        phrase("{} wants to turn the turntable from {:+.1}° to {:+.1}°.",
               "{} veut tourner la table tournante de {:+.1}° à {:+.1}°.", call.client, table.position_deg, *angle) +
        Phrase("\nMake sure nothing is in its way before allowing.",
               "\nVérifiez que rien ne gêne sa rotation avant d'autoriser.");
    return Question{
        question, {}, [slice = call.slice, target = *angle] { return start_turntable_move(slice, target); }};
}

ToolOutcome get_turntable(const TurntableToolCall& call) {
    return describe_turntable(call.slice);
}

} // namespace

std::vector<ToolOf<TurntableToolsSlice>> turntable_tools() {
    return {
        {.name = "get_turntable",
         .title = "Turntable",
         .hints = Hints::ReadOpenWorld,
         .description =
             "The turntable (rotation table): the ports detected, a ComXim turntable over Wi-Fi, the connection, the controller (GRBL, Pololu Tic or a ComXim turntable), the current angle, the motor and the range; a ComXim turntable's or an SPL Turntable's settings, state and last messages",
         .empty_record = true,
         .handler = get_turntable},
        {.name = "set_turntable",
         .title = "Turntable settings",
         .hints = Hints::ChangeOpenWorld,
         .description =
             "Connect or disconnect the turntable, and its settings, as Settings > Rotation Table does: port, a serial port's controller (GRBL or a ComXim turntable), a ComXim turntable over Wi-Fi and its address, baud rate, a Tic's step range, de-energize after a scan, energize or de-energize a Tic's motor, a ComXim turntable's speed level, direction, settling time and timeout margin, make the current position 0°. Nothing turns",
         .fields = set_turntable_fields(),
         .handler = set_turntable},
        {.name = "move_turntable",
         .title = "Turn the turntable",
         .hints = Hints::ChangeOpenWorld,
         .gate = Gate::AllowChanges,
         .description =
             "Turn the connected turntable to an angle. Korvel asks the user first (nothing may be in the way); the answer comes when the table is there",
         .fields = {{"angle", kind::number, "The angle to turn to, degrees (-180 to 180)", Presence::Required}},
         .handler = move_turntable},
        {.name = "halt_turntable",
         .title = "Stop the turntable",
         .hints = Hints::ChangeOpenWorld,
         .description =
             "Stop the turntable now (Pololu Tic: it halts and holds; GRBL holds, drops the rest of its move and says where it stopped; a ComXim turntable stops where it is). The answer comes once it stands. Always allowed",
         .empty_record = true,
         .handler = halt_turntable},
    };
}

} // namespace korvel::agent
