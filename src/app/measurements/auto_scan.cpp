#include "app/measurements/auto_scan.h"

#include "app/frame_requests.h"
#include "app/measurements/driver_capture.h"
#include "app/measurements/ir_window.h"
#include "app/rotation_table/table_settings.h"
#include "app/rotation_table/table_state.h"
#include "base/log.h"
#include "base/overloaded.h"
#include "base/unicode.h"
#include "capture/failure_clause.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "view/toasts.h"

#include <atomic>
#include <cmath>

namespace korvel::app {
namespace {

using devices::RotationTableKind;
using ReturnStage = ReturnHome::Stage;

/// No arrival is taken before this: a table that has not started yet still stands where it was.
constexpr double least_move_s = 0.5;
constexpr double fault_toast_seconds = 6.0;

TableTiming timing(const IrWindowContext& context) {
    return rotation_table_timing(context.rotation_table, context.settings);
}

bool measured(const project::Driver& driver, AnglePair angles) {
    const project::OffAxisMeasurement* found = driver.find_measurement(angles.horizontal, angles.vertical);
    return found && !found->raw_spk_ir.empty();
}

MeasurementAxis axis_of(const DriverIRWindow& record) {
    return record.selected_axis_is_horizontal ? MeasurementAxis::Horizontal : MeasurementAxis::Vertical;
}

/// -1 when the vertical plane is measured with the enclosure lying on its right side.
std::int32_t scan_direction(const IrWindow& window) {
    const std::optional<std::uint32_t> enclosure_id = window.driver.enclosure_id;
    if (window.record.selected_axis_is_horizontal || !enclosure_id)
        return 1;
    const project::Enclosure* enclosure = window.context.project.speaker_geometry.find_enclosure(*enclosure_id);
    return enclosure && enclosure->vertical.lying_on == project::LyingSide::Right ? -1 : 1;
}

double elapsed_s(const IrWindowContext& context, Instant since) {
    return to_seconds(context.clock.now() - since);
}

/// Sends the table to a scan's angle, with the deadline of the way from where it stands.
void move_table_to(const IrWindow& window, float table_angle_deg) {
    const IrWindowContext& context = window.context;
    AutoScan& scan = window.session.scan;
    scan.deadline_s = 30.0;
    if (!context.rotation_table.connected())
        return;
    scan.deadline_s =
        timing(context).deadline_s(context.settings, table_angle_deg - context.rotation_table.position_deg);
    rotation_table_move_to(context.rotation_table, context.settings, table_angle_deg);
}

void end_scan(AutoScan& scan) {
    scan.queue.clear();
    scan.active = false;
    scan.state = scan_state::Idle{};
}

void fail_scan(const IrWindow& window, std::string error, Phrase toast, bool home) {
    AutoScan& scan = window.session.scan;
    end_scan(scan);
    log::warn("[DriverIR] Auto-scan stopped: {}", error);
    scan.last_error = std::move(error);
    window.context.toasts.error(std::move(toast), fault_toast_seconds);
    if (home)
        send_table_home(window.context);
}

/// The angle that the table reported, within half a turn of the target.
double reported_angle(const IrWindowContext& context, const AutoScan& scan, std::int32_t target_deg) {
    const double offset = std::fmod(scan.direction * context.rotation_table.position_deg - target_deg + 180.0, 360.0);
    return target_deg + (offset < 0 ? offset + 360.0 : offset) - 180.0;
}

void step_moving(const IrWindow& window, const scan_state::Moving& moving) {
    const IrWindowContext& context = window.context;
    AutoScan& scan = window.session.scan;
    const RotationTableState& table = context.rotation_table;
    if (table.fault_count != scan.fault_count) {
        const std::string fault = table.first_fault_since(std::exchange(scan.fault_count, table.fault_count)).en;
        return fail_scan(
            window,
            sformat("the turntable reported a fault on its way to {}°: {}", moving.angle_deg,
                    capture::failure_clause(fault)),
            Phrase("Auto-scan stopped: the rotation table reported a fault (see previous error)",
                   "Scan auto arrêté\u00a0: la table tournante a signalé un défaut (voir l'erreur précédente)"),
            false);
    }
    // A table that cannot say where it stopped is neither measured nor sent home from a guess.
    if (!table.position_known)
        return fail_scan(window,
                         sformat("the turntable stopped on its way to {}°, and it does not say where it stands: set "
                                 "0° where it stands before scanning again",
                                 moving.angle_deg),
                         Phrase("Auto-scan stopped: the rotation table's angle is unknown",
                                "Scan auto arrêté\u00a0: l'angle de la table tournante est inconnu"),
                         false);
    const double elapsed = elapsed_s(context, moving.since);
    if (elapsed > scan.deadline_s) {
        // The move given up is stopped on the table too, so that it does not end later unwatched.
        rotation_table_stop(context.rotation_table);
        return fail_scan(
            window, sformat("the turntable did not reach its angle within {:.0} s", scan.deadline_s),
            Phrase("Auto-scan: rotation table timed out", "Scan auto\u00a0: délai dépassé pour la table tournante"),
            true);
    }
    context.frames.request(moving.since + from_seconds(std::min(elapsed + least_move_s, scan.deadline_s) + 0.01));
    if (elapsed < least_move_s || table.moving || !table.connected())
        return;
    if (std::abs(table.position_deg - static_cast<float>(scan.direction * moving.angle_deg)) <
        timing(context).tolerance_deg)
        scan.state = scan_state::Settling{moving.angle_deg, context.clock.now()};
}

void step_settling(const IrWindow& window, const scan_state::Settling& settling) {
    const IrWindowContext& context = window.context;
    AutoScan& scan = window.session.scan;
    const double settle_s = context.rotation_table.connected() ? timing(context).settle_s : 0.5;
    if (elapsed_s(context, settling.since) < settle_s) {
        context.frames.request(settling.since + from_seconds(settle_s));
        return;
    }
    const std::int32_t angle = settling.angle_deg;
    window.record.measurement_angle = angle;
    start_measurement(window);
    scan.measured_table_angle = reported_angle(context, scan, angle);
    if (window.session.capture.measuring()) {
        scan.state = scan_state::Measuring{angle};
        return;
    }
    scan.measured_table_angle.reset();
    fail_scan(window,
              sformat("the capture at {}° could not start: {}", angle,
                      capture::failure_clause(window.session.capture.failure_reply)),
              Phrase("Auto-scan stopped: the capture could not start (see previous error)",
                     "Scan auto arrêté\u00a0: la capture n'a pas pu démarrer (voir l'erreur précédente)"),
              true);
}

void step_measuring(const IrWindow& window, const scan_state::Measuring& measuring) {
    AutoScan& scan = window.session.scan;
    IrSession& session = window.session;
    if (session.capture.measuring())
        return;
    const std::int32_t angle = measuring.angle_deg;
    if (std::optional<std::string> rejected = std::exchange(session.capture_rejection, std::nullopt)) {
        log::warn("Auto-sweep aborted: capture rejected at {} deg, queue cleared", angle);
        return fail_scan(window,
                         sformat("the capture at {}° was rejected (clipping, or a level too low): {}", angle,
                                 capture::failure_clause(*rejected)),
                         Phrase("Auto-scan stopped: capture rejected (see previous error)",
                                "Scan auto arrêté\u00a0: capture rejetée (voir l'erreur précédente)"),
                         true);
    }
    if (!scan.queue.empty())
        scan.queue.pop_front();
    if (scan.queue.empty()) {
        end_scan(scan);
        send_table_home(window.context);
        window.context.toasts.success(Phrase("Auto-scan complete", "Scan auto terminé"), 4.0);
        log::info("Auto-sweep queue empty, stopping");
        return;
    }
    const std::int32_t next = scan.queue.front();
    move_table_to(window, static_cast<float>(scan.direction * next));
    scan.state = scan_state::Moving{next, window.context.clock.now()};
    log::info("Moving to angle {}", next);
}

/// A fault of the table while it stands at an angle (a lost link, an alarm) ends the scan as one on the way does,
/// and drops the capture under way, whose table may not have stood still.
bool stopped_by_fault(const IrWindow& window) {
    AutoScan& scan = window.session.scan;
    const RotationTableState& table = window.context.rotation_table;
    if (table.fault_count == scan.fault_count || std::holds_alternative<scan_state::Moving>(scan.state))
        return false;
    const std::string fault = table.first_fault_since(std::exchange(scan.fault_count, table.fault_count)).en;
    const std::int32_t angle = scan.queue.empty() ? 0 : scan.queue.front();
    // Dropped, not stopped: a capture that has just ended would still be stored by the next poll.
    window.session.capture.reset();
    scan.measured_table_angle.reset();
    fail_scan(window, sformat("the turntable reported a fault at {}°: {}", angle, capture::failure_clause(fault)),
              Phrase("Auto-scan stopped: the rotation table reported a fault (see previous error)",
                     "Scan auto arrêté\u00a0: la table tournante a signalé un défaut (voir l'erreur précédente)"),
              false);
    return true;
}

/// A table that says only now that it stands at its angle (the end taken before was not its arrival) turned on
/// under the settling and the capture that began at that end: the capture under way is dropped, and both begin
/// again from now, so that nothing is stored at an angle where the table did not stand still.
void settle_again_if_arrived_late(const IrWindow& window) {
    AutoScan& scan = window.session.scan;
    const RotationTableState& table = window.context.rotation_table;
    if (std::exchange(scan.late_arrival_count, table.late_arrival_count) == table.late_arrival_count)
        return;
    std::optional<std::int32_t> angle;
    if (const auto* settling = std::get_if<scan_state::Settling>(&scan.state))
        angle = settling->angle_deg;
    if (const auto* measuring = std::get_if<scan_state::Measuring>(&scan.state))
        angle = measuring->angle_deg;
    if (!angle)
        return;
    log::warn("[DriverIR] Auto-scan: the turntable arrived at {}° only now; settling and capturing there again",
              *angle);
    window.session.capture.reset();
    scan.measured_table_angle.reset();
    scan.state = scan_state::Settling{*angle, window.context.clock.now()};
    window.context.frames.request();
}

void step_auto_scan(const IrWindow& window) {
    AutoScan& scan = window.session.scan;
    if (stopped_by_fault(window))
        return;
    settle_again_if_arrived_late(window);
    std::visit(Overloaded{
                   [&](scan_state::Idle) { scan.active = false; },
                   [&](const scan_state::Moving& moving) { step_moving(window, moving); },
                   [&](const scan_state::Settling& settling) { step_settling(window, settling); },
                   [&](const scan_state::Measuring& measuring) { step_measuring(window, measuring); },
               },
               AutoScanState(scan.state));
}

void finish_return_home(const IrWindowContext& context) {
    ReturnHome& home = context.rotation_table.return_home;
    if (context.rotation_table.connected() && home.deenergize_after)
        set_tic_energized(context.rotation_table, false);
    home.stage = ReturnStage::Idle;
}

void watch_return_home(const IrWindowContext& context) {
    RotationTableState& table = context.rotation_table;
    ReturnHome& home = table.return_home;
    if (home.stage == ReturnStage::Idle)
        return;
    const double elapsed = elapsed_s(context, home.since);
    if (home.stage == ReturnStage::SettlingAtZero) {
        const double settle_s = table.connected() ? timing(context).settle_s : 0.5;
        if (elapsed >= settle_s)
            return finish_return_home(context);
        return context.frames.request(home.since + from_seconds(settle_s));
    }
    if (table.fault_count != home.fault_count) {
        log::warn("[DriverIR] Auto-scan: the table's return to 0° ended on a fault: {}",
                  table.first_fault_since(home.fault_count).en);
        return finish_return_home(context);
    }
    if (!table.position_known) {
        log::warn("[DriverIR] Auto-scan: the table stopped on its return to 0°, and its angle is unknown");
        return finish_return_home(context);
    }
    if (elapsed > home.deadline_s) {
        log::warn("[DriverIR] Auto-scan: rotation table didn't confirm return to 0° within {:.0}s", home.deadline_s);
        return finish_return_home(context);
    }
    context.frames.request(home.since + from_seconds(std::min(elapsed + least_move_s, home.deadline_s) + 0.01));
    if (elapsed < least_move_s || table.moving || !table.connected())
        return;
    if (std::abs(table.position_deg) < timing(context).tolerance_deg) {
        home.stage = ReturnStage::SettlingAtZero;
        home.since = context.clock.now();
    }
}

void stop_scan(const IrWindowContext& context, IrSession& session, std::string_view why) {
    AutoScan& scan = session.scan;
    if (!scan.active)
        return;
    end_scan(scan);
    scan.last_error = std::string(why);
    send_table_home(context);
    session.capture.cancel();
}

} // namespace

std::deque<std::int32_t> scan_queue(const IrWindow& window) {
    const DriverIRWindow& record = window.record;
    const std::int32_t step = std::max(record.auto_sweep_step_deg, 1);
    const MeasurementAxis axis = axis_of(record);
    std::deque<std::int32_t> queue;
    if (!measured(window.driver, {}))
        queue.push_back(0);
    const auto add_unmeasured = [&](std::int32_t angle) {
        if (!measured(window.driver, angles_on(axis, angle)))
            queue.push_back(angle);
    };
    for (std::int64_t angle = step; angle <= record.auto_sweep_max_angle; angle += step)
        add_unmeasured(static_cast<std::int32_t>(angle));
    for (std::int64_t angle = -step; angle >= record.auto_sweep_min_angle; angle -= step)
        add_unmeasured(static_cast<std::int32_t>(angle));
    return queue;
}

void start_auto_scan(const IrWindow& window) {
    const IrWindowContext& context = window.context;
    std::deque<std::int32_t> queue = scan_queue(window);
    if (queue.empty()) {
        context.toasts.info(Phrase("All angles already measured", "Tous les angles sont déjà mesurés"), 3.0);
        return;
    }
    RotationTableState& table = context.rotation_table;
    table.return_home = {};
    if (table.connected() && !table.energized)
        set_tic_energized(table, true);
    AutoScan& scan = window.session.scan;
    scan.direction = scan_direction(window);
    scan.fault_count = table.fault_count;
    scan.late_arrival_count = table.late_arrival_count;
    move_table_to(window, static_cast<float>(scan.direction * queue.front()));
    scan.state = scan_state::Moving{queue.front(), context.clock.now()};
    scan.queue = std::move(queue);
    scan.active = true;
    static std::atomic<std::uint64_t> scans_started{0};
    scan.id = ++scans_started;
    scan.last_error.reset();
    context.frames.request();
}

void stop_auto_scan(const IrWindow& window, std::string_view why) {
    stop_scan(window.context, window.session, why);
}

void drop_auto_scan(const IrWindowContext& context, std::size_t driver_index) {
    stop_scan(context, context.sessions[driver_index], stopped_in_korvel);
}

void stop_auto_scans_for_exit(RotationTableState& table, const project::Project& project, IrSessions& sessions) {
    bool stopped = table.return_home.stage == ReturnStage::Homing;
    for (std::size_t index = 0; index < project.drivers().size(); ++index) {
        IrSession& session = sessions[index];
        if (!session.scan.active)
            continue;
        end_scan(session.scan);
        session.scan.last_error = std::string(stopped_for_exit);
        session.capture.cancel();
        stopped = true;
    }
    if (!stopped)
        return;
    log::info("[DriverIR] Auto-scan stopped: the program is asked to end");
    table.return_home = {};
    rotation_table_stop(table);
}

void send_table_home(const IrWindowContext& context) {
    RotationTableState& table = context.rotation_table;
    if (!table.connected())
        return;
    ReturnHome& home = table.return_home;
    home.fault_count = table.fault_count;
    home.deadline_s = timing(context).deadline_s(context.settings, -table.position_deg);
    rotation_table_move_to(table, context.settings, 0.0F);
    home.stage = ReturnStage::Homing;
    home.since = context.clock.now();
    home.deenergize_after = context.settings.rotation_table_deenergize_after_scan;
    context.frames.request();
}

bool auto_scan_running(const project::Project& project, const IrSessions& sessions) {
    for (std::size_t index = 0; index < project.drivers().size(); ++index)
        if (sessions[index].scan.active)
            return true;
    return false;
}

void step_auto_scans(const IrWindowContext& context) {
    for (std::size_t index = 0; index < context.project.drivers().size(); ++index)
        if (context.sessions[index].scan.active)
            step_auto_scan({context, index});
    watch_return_home(context);
}

std::string auto_scan_state_text(const AutoScanState& state) {
    return std::visit(Overloaded{
                          [](scan_state::Idle) -> std::string { return tr("Starting…", "Démarrage…"); },
                          [](const scan_state::Moving& moving) {
                              return trf("Moving to {}°…", "Déplacement vers {}°…", moving.angle_deg);
                          },
                          [](const scan_state::Settling& settling) {
                              return trf("Settling at {}°…", "Stabilisation à {}°…", settling.angle_deg);
                          },
                          [](const scan_state::Measuring& measuring) {
                              return trf("Measuring {}°…", "Mesure à {}°…", measuring.angle_deg);
                          },
                      },
                      state);
}

} // namespace korvel::app
