#include "app/rotation_table/table_state.h"

#include "app/korvel_app.h"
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

bool any_capture_runs(const KorvelApp& app) {
    for (std::size_t index = 0; index < app.project.drivers().size(); ++index)
        if (app.ir_sessions[index].capture.measuring())
            return true;
    return false;
}

void keep(std::deque<TableMessage>& kept, TableMessage message) {
    kept.push_back(std::move(message));
    while (kept.size() > RotationTableState::kept_messages)
        kept.pop_front();
}

TableChoice chosen(const KorvelApp& app) {
    return {app.settings.rotation_table_serial_controller, app.rotation_table.selected_port};
}

void keep_failure(KorvelApp& app, const Phrase& reason) {
    app.rotation_table.last_failure = reason;
    app.rotation_table.failed_choice = chosen(app);
}

/// What was connected is forgotten, apart from the messages, which stay for the user to read.
void forget_connection(RotationTableState& table) {
    table.link.reset();
    table.moving = false;
    table.ready = false;
    table.condition = {};
    table.energized = false;
    table.model.reset();
    table.firmware.reset();
    table.travel.reset();
    table.wifi_address.reset();
    table.sent_comxim.reset();
}

void take_report(KorvelApp& app, const devices::TableReport& report) {
    RotationTableState& table = app.rotation_table;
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
                   [&](const devices::Condition& now) { table.condition = now.text; },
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
                   [&](const devices::Closed& closed) {
                       forget_connection(table);
                       if (closed.reason.empty())
                           return;
                       log::warn("[RotationTable] connection ended: {}", closed.reason.en);
                       keep_failure(app, closed.reason);
                       keep(table.messages, {devices::NoticeKind::Error, closed.reason});
                       app.toasts.error(tr(closed.reason), failure_toast_seconds);
                   },
               },
               report);
}

void start(KorvelApp& app, const devices::TableConnection& connection) {
    RotationTableState& table = app.rotation_table;
    disconnect_rotation_table(app);
    table.last_failure.reset();
    table.position_deg = 0.0F;
    table.position_known = true;
    PhraseResult<std::unique_ptr<devices::RotationTable>> started =
        devices::connect_rotation_table(connection, app.table_hardware, app.wake_up);
    if (!started) {
        log::warn("[RotationTable] {}", started.error().en);
        keep_failure(app, started.error());
        keep(table.messages, {devices::NoticeKind::Error, started.error()});
        app.toasts.error(tr(started.error()), failure_toast_seconds);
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

void poll_rotation_table(KorvelApp& app) {
    // A report may close the link: take them all first.
    std::deque<devices::TableReport> reports;
    if (app.rotation_table.link)
        reports = app.rotation_table.link->take_reports();
    for (const devices::TableReport& report : reports)
        take_report(app, report);
    // A failure tells of the controller and port it came from, not of the ones chosen since.
    if (app.rotation_table.last_failure && app.rotation_table.failed_choice != chosen(app))
        app.rotation_table.last_failure.reset();
}

const std::vector<devices::TablePort>& rotation_table_ports(KorvelApp& app) {
    RotationTableState& table = app.rotation_table;
    const Instant now = app.clock.now();
    const bool fresh = table.ports_listed_at && now - *table.ports_listed_at < port_list_lifetime;
    // Listing USB devices can take long enough to drop audio, so a capture keeps the list it has, even none.
    if (!fresh && !any_capture_runs(app)) {
        table.ports = app.table_hardware.list_ports();
        table.ports_listed_at = now;
    }
    return table.ports;
}

bool udev_rules_installed(const KorvelApp& app) {
    return app.table_hardware.rules_installed();
}

void connect_rotation_table(KorvelApp& app, const devices::TablePort& port) {
    project::Settings& settings = app.settings;
    if (port.kind == devices::PortKind::PololuTic)
        return start(app,
                     devices::TicConnection{port, settings.rotation_table_tic_min, settings.rotation_table_tic_max});
    switch (settings.rotation_table_serial_controller) {
    case RotationTableKind::SplTurntable:
        apply_spl_turntable_settings(app);
        return start(app, devices::SplTurntableConnection{port.device_path, settings.rotation_table_spl});
    case RotationTableKind::ComXim:
        apply_comxim_settings(app);
        return start(app, devices::ComXimSerialConnection{port.device_path, settings.rotation_table_comxim});
    case RotationTableKind::Grbl:
    case RotationTableKind::PololuTic: break;
    }
    start(app, devices::GrblConnection{port.device_path, app.rotation_table.grbl_baud});
}

Result<std::string> connect_comxim_wifi(KorvelApp& app) {
    project::Settings& settings = app.settings;
    Result<std::string> address = normalize_comxim_address(settings.rotation_table_comxim_address);
    if (!address)
        return address;
    settings.rotation_table_comxim_address = *address;
    settings.rotation_table_comxim_wifi = true;
    apply_comxim_settings(app);
    const std::size_t colon = address->rfind(':');
    std::string host = address->substr(0, colon);
    if (host.starts_with('[') && host.ends_with(']'))
        host = host.substr(1, host.size() - 2);
    const auto port = static_cast<std::uint16_t>(std::stoul(address->substr(colon + 1)));
    start(app, devices::ComXimWifiConnection{host, port, settings.rotation_table_comxim});
    return address;
}

void disconnect_rotation_table(KorvelApp& app) {
    RotationTableState& table = app.rotation_table;
    if (!table.link)
        return;
    rotation_table_stop(app);
    forget_connection(table);
}

void set_tic_energized(KorvelApp& app, bool on) {
    RotationTableState& table = app.rotation_table;
    table.energized = on;
    if (table.is(RotationTableKind::PololuTic))
        table.link->send(devices::Energize{on});
}

void rotation_table_move_to(KorvelApp& app, float angle_deg) {
    RotationTableState& table = app.rotation_table;
    if (!table.link)
        return;
    const project::Settings& settings = app.settings;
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

void rotation_table_stop(KorvelApp& app) {
    RotationTableState& table = app.rotation_table;
    if (!table.link)
        return;
    ++table.stop_count;
    table.link->send(devices::Halt{});
}

TableTiming rotation_table_timing(const KorvelApp& app) {
    return table_timing(app.rotation_table.kind(), app.settings, app.rotation_table.travel);
}

void rotation_table_set_zero(KorvelApp& app) {
    RotationTableState& table = app.rotation_table;
    if (!table.link)
        return;
    if (table.kind() == RotationTableKind::Grbl)
        table.link->send(devices::SendLine{"G92X0"});
    else
        table.link->send(devices::SetZero{});
    table.position_deg = 0.0F;
    table.position_known = true;
}

void rotation_table_read_position(const KorvelApp& app) {
    if (app.rotation_table.link)
        app.rotation_table.link->send(devices::ReadPosition{});
}

void apply_spl_turntable_settings(KorvelApp& app) {
    app.settings.rotation_table_spl = limited_spl_settings(app.settings.rotation_table_spl);
}

void apply_comxim_settings(KorvelApp& app) {
    project::ComXimSettings& stored = app.settings.rotation_table_comxim;
    stored = devices::limited_comxim_settings(stored);
    RotationTableState& table = app.rotation_table;
    if (!table.is(RotationTableKind::ComXim) || table.sent_comxim == stored)
        return;
    table.link->send(devices::ApplyComXimSettings{stored});
    table.sent_comxim = stored;
}

} // namespace korvel::app
