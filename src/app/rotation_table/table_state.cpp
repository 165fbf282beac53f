#include "app/rotation_table/table_state.h"

#include "app/measurements/ir_session.h"
#include "app/rotation_table/table_settings.h"
#include "base/log.h"
#include "base/overloaded.h"
#include "devices/rotation_table/comxim.h"
#include "devices/rotation_table/grbl.h"
#include "devices/rotation_table/tic.h"

namespace korvel::app {
namespace {

using devices::RotationTableKind;
using namespace std::chrono_literals;

constexpr auto port_list_lifetime = 2s;
constexpr double failure_toast_seconds = 8.0;

bool any_capture_runs(const PortListing& listing) {
    for (std::size_t index = 0; index < listing.project.drivers().size(); ++index)
        if (listing.ir_sessions[index].capture.measuring())
            return true;
    return false;
}

void keep(std::deque<TableMessage>& kept, TableMessage message) {
    kept.push_back(std::move(message));
    while (kept.size() > RotationTableState::kept_messages)
        kept.pop_front();
}

TableChoice chosen(const RotationTableState& table, const project::RotationTableSettings& settings) {
    return {settings.rotation_table_serial_controller, table.selected_port};
}

void keep_failure(RotationTableState& table, const project::RotationTableSettings& settings, const Phrase& reason) {
    table.last_failure = reason;
    table.failed_choice = chosen(table, settings);
}

/// What was connected is forgotten, apart from the messages, which stay for the user to read.
void forget_connection(RotationTableState& table) {
    table.link.reset();
    table.moving = false;
    table.ready = false;
    table.condition = {};
    table.condition_takes_moves = false;
    table.energized = false;
    table.model.reset();
    table.firmware.reset();
    table.travel.reset();
    table.timed_speed_deg_s.reset();
    table.wifi_address.reset();
    table.sent_comxim.reset();
}

void take_report(RotationTableState& table, const project::RotationTableSettings& settings, view::Toasts& toasts,
                 const devices::TableReport& report) {
    std::visit(Overloaded{
                   [&](const devices::Ready& ready) {
                       table.ready = true;
                       table.model = ready.model;
                       table.firmware = ready.firmware;
                       table.travel = ready.travel;
                       log::info("[RotationTable] {} ready", project::display_name(table.kind()));
                   },
                   [&](const devices::Position& at) {
                       table.position_deg = at.angle_deg;
                       table.position_known = true;
                   },
                   [&](const devices::AngleUnknown&) { table.position_known = false; },
                   [&](const devices::Moving& now) { table.moving = now.moving; },
                   [&](const devices::Energized& now) { table.energized = now.energized; },
                   [&](const devices::Condition& now) {
                       table.condition = now.text;
                       table.condition_takes_moves = now.takes_moves;
                   },
                   [&](const devices::Notice& notice) {
                       log::info("[RotationTable] {}", notice.text.en);
                       keep(table.messages, {notice.kind, notice.text});
                   },
                   [&](const devices::Fault& fault) {
                       log::warn("[RotationTable] fault: {}", fault.text.en);
                       ++table.fault_count;
                       table.last_fault = fault.text;
                       if (fault.angle_lost)
                           table.position_known = false;
                       keep(table.faults, {devices::NoticeKind::Error, fault.text});
                   },
                   [&](const devices::Mishap& mishap) {
                       log::warn("[RotationTable] {}", mishap.text.en);
                       keep(table.messages, {devices::NoticeKind::Warning, mishap.text});
                       keep(table.mishaps, {devices::NoticeKind::Warning, mishap.text});
                       ++table.mishap_count;
                       if (mishap.late_arrival)
                           ++table.late_arrival_count;
                   },
                   [&](const devices::TimedSpeed& speed) { table.timed_speed_deg_s = speed.slowest_deg_s; },
                   [&](const devices::Closed& closed) {
                       forget_connection(table);
                       if (closed.reason.empty())
                           return;
                       log::warn("[RotationTable] connection ended: {}", closed.reason.en);
                       keep_failure(table, settings, closed.reason);
                       keep(table.messages, {devices::NoticeKind::Error, closed.reason});
                       toasts.error(Phrase(closed.reason), failure_toast_seconds);
                   },
               },
               report);
}

void start(const TableConnector& with, const devices::TableConnection& connection) {
    RotationTableState& table = with.table;
    disconnect_rotation_table(table);
    table.last_failure.reset();
    table.position_deg = 0.0F;
    table.position_known = true;
    PhraseResult<std::unique_ptr<devices::RotationTable>> started =
        devices::connect_rotation_table(connection, with.hardware, with.wake_up);
    if (!started) {
        log::warn("[RotationTable] {}", started.error().en);
        keep_failure(table, with.settings, started.error());
        keep(table.messages, {devices::NoticeKind::Error, started.error()});
        with.toasts.error(Phrase(started.error()), failure_toast_seconds);
        return;
    }
    table.link = std::move(*started);
    if (const auto* comxim = std::get_if<devices::ComXimSerialConnection>(&connection))
        table.sent_comxim = comxim->settings;
    if (const auto* comxim = std::get_if<devices::ComXimWifiConnection>(&connection)) {
        table.sent_comxim = comxim->settings;
        table.wifi_address = sformat("{}:{}", comxim->host, comxim->port);
    }
}

} // namespace

const Phrase& RotationTableState::first_fault_since(std::uint64_t count) const {
    const std::uint64_t since = fault_count > count ? fault_count - count : 0;
    if (since == 0 || faults.empty())
        return last_fault;
    // Only the last faults are kept: of more, the oldest kept is the nearest to it.
    return faults[since >= faults.size() ? 0 : faults.size() - since].text;
}

std::vector<Phrase> take_untold_mishaps(RotationTableState& table) {
    const std::uint64_t untold = std::min<std::uint64_t>(table.mishap_count - table.mishaps_told, table.mishaps.size());
    table.mishaps_told = table.mishap_count;
    std::vector<Phrase> texts;
    for (auto message = table.mishaps.end() - static_cast<std::ptrdiff_t>(untold); message != table.mishaps.end();
         ++message)
        texts.push_back(message->text);
    return texts;
}

std::string untold_mishaps_words(RotationTableState& table) {
    std::string words;
    for (const Phrase& mishap : take_untold_mishaps(table))
        sformat_to(words, " Meanwhile: {}", mishap.en);
    return words;
}

void poll_rotation_table(RotationTableState& table, const project::RotationTableSettings& settings,
                         view::Toasts& toasts) {
    // A report may close the link: take them all first.
    std::deque<devices::TableReport> reports;
    if (table.link)
        reports = table.link->take_reports();
    for (const devices::TableReport& report : reports)
        take_report(table, settings, toasts, report);
    // A failure tells of the controller and port it came from, not of the ones chosen since.
    if (table.last_failure && table.failed_choice != chosen(table, settings))
        table.last_failure.reset();
}

const std::vector<devices::TablePort>& rotation_table_ports(RotationTableState& table, const PortListing& listing) {
    const Instant now = listing.clock.now();
    const bool fresh = table.ports_listed_at && now - *table.ports_listed_at < port_list_lifetime;
    // Listing USB devices can take long enough to drop audio, so a capture keeps the list it has, even none.
    if (!fresh && !any_capture_runs(listing)) {
        table.ports = listing.hardware.list_ports();
        table.ports_listed_at = now;
    }
    return table.ports;
}

bool udev_rules_installed(const devices::TableHardware& hardware) {
    return hardware.rules_installed();
}

void connect_rotation_table(const TableConnector& with, const devices::TablePort& port) {
    project::RotationTableSettings& settings = with.settings;
    if (port.kind == devices::PortKind::PololuTic)
        return start(with,
                     devices::TicConnection{port, settings.rotation_table_tic_min, settings.rotation_table_tic_max});
    switch (settings.rotation_table_serial_controller) {
    case RotationTableKind::SplTurntable:
        apply_spl_turntable_settings(settings);
        return start(with, devices::SplTurntableConnection{port.device_path, settings.rotation_table_spl});
    case RotationTableKind::ComXim:
        apply_comxim_settings(with.table, settings);
        return start(with, devices::ComXimSerialConnection{port.device_path, settings.rotation_table_comxim});
    case RotationTableKind::Grbl:
    case RotationTableKind::PololuTic: break;
    }
    start(with, devices::GrblConnection{port.device_path, with.table.grbl_baud});
}

PhraseResult<std::string> connect_comxim_wifi(const TableConnector& with) {
    project::RotationTableSettings& settings = with.settings;
    PhraseResult<std::string> address = normalize_comxim_address(settings.rotation_table_comxim_address);
    if (!address)
        return address;
    settings.rotation_table_comxim_address = *address;
    settings.rotation_table_comxim_wifi = true;
    apply_comxim_settings(with.table, settings);
    const std::size_t colon = address->rfind(':');
    std::string host = address->substr(0, colon);
    if (host.starts_with('[') && host.ends_with(']'))
        host = host.substr(1, host.size() - 2);
    const auto port = static_cast<std::uint16_t>(std::stoul(address->substr(colon + 1)));
    start(with, devices::ComXimWifiConnection{host, port, settings.rotation_table_comxim});
    return address;
}

void disconnect_rotation_table(RotationTableState& table) {
    if (!table.link)
        return;
    rotation_table_stop(table);
    forget_connection(table);
}

void set_tic_energized(RotationTableState& table, bool on) {
    table.energized = on;
    if (table.is(RotationTableKind::PololuTic))
        table.link->send(devices::Energize{on});
}

std::optional<MoveBar> rotation_table_move_bar(const RotationTableState& table) {
    if (!table.condition.empty() && !table.condition_takes_moves)
        // Connecting again unlocks an alarm, and finds a board that answers again as it stands.
        return MoveBar{MoveBar::Cause::Condition,
                       phrase("The controller takes no move now: {}. Connect it again if it stays so.",
                              "Le contrôleur n'accepte aucun mouvement pour l'instant\u00a0: {}. Reconnectez-le s'il "
                              "le reste.",
                              table.condition)};
    if (table.angle() == RotationTableState::Angle::Unknown)
        return MoveBar{MoveBar::Cause::AngleUnknown,
                       Phrase("The table's angle is unknown: set 0° where it stands before turning it.",
                              "L'angle de la table est inconnu\u00a0: définissez 0° là où elle se trouve avant de la "
                              "tourner.")};
    return std::nullopt;
}

void rotation_table_move_to(RotationTableState& table, const project::RotationTableSettings& settings,
                            float angle_deg) {
    if (!table.link)
        return;
    switch (table.kind()) {
    case RotationTableKind::Grbl: table.link->send(devices::SendLine{devices::grbl_move_line(angle_deg)}); break;
    case RotationTableKind::PololuTic:
        table.link->send(devices::SetTargetSteps{
            devices::tic_target_steps(angle_deg, settings.rotation_table_tic_min, settings.rotation_table_tic_max)});
        return; // Its worker reports its motion itself.
    case RotationTableKind::SplTurntable:
    case RotationTableKind::ComXim: table.link->send(devices::GoToAngle{angle_deg}); break;
    }
    table.moving = true;
}

void rotation_table_stop(RotationTableState& table) {
    if (!table.link)
        return;
    ++table.stop_count;
    table.link->send(devices::Halt{});
}

TableTiming rotation_table_timing(const RotationTableState& table, const project::RotationTableSettings& settings) {
    TableTiming timing = table_timing(table.kind(), settings, table.travel);
    timing.timed_speed_deg_s = table.timed_speed_deg_s;
    return timing;
}

void rotation_table_set_zero(RotationTableState& table) {
    if (!table.link)
        return;
    if (table.kind() == RotationTableKind::Grbl)
        table.link->send(devices::SendLine{"G92X0"});
    else
        table.link->send(devices::SetZero{});
    table.position_deg = 0.0F;
    table.position_known = true;
}

void rotation_table_read_position(const RotationTableState& table) {
    if (table.link)
        table.link->send(devices::ReadPosition{});
}

void apply_spl_turntable_settings(project::RotationTableSettings& settings) {
    settings.rotation_table_spl = limited_spl_settings(settings.rotation_table_spl);
}

void apply_comxim_settings(RotationTableState& table, project::RotationTableSettings& settings) {
    project::ComXimSettings& stored = settings.rotation_table_comxim;
    stored = devices::limited_comxim_settings(stored);
    if (!table.is(RotationTableKind::ComXim) || table.sent_comxim == stored)
        return;
    table.link->send(devices::ApplyComXimSettings{stored});
    table.sent_comxim = stored;
}

} // namespace korvel::app
