#include "agent/measurements/measure_tool.h"

#include "agent/devices/turntable.h"
#include "agent/measurements/measurement_words.h"
#include "agent/tools/driver_lookup.h"
#include "agent/tools/params.h"
#include "app/assistant_status.h"
#include "app/measurements/ir_session.h"
#include "app/rotation_table/table_state.h"
#include "app/state/window_state.h"
#include "base/unicode.h"

#include <cmath>

namespace korvel::agent {
namespace {

using app::AnglePair;
using app::AssistantScan;
using app::MeasurementAxis;

constexpr std::string_view read_the_result =
    " Read the result with list_measurements and get_response, or check_project.";

double seconds_per_angle(const app::WindowState& windows, std::size_t driver_index) {
    const double sweep_s = windows.speaker_ir_windows.at(driver_index).capture.sweep_params.duration_seconds;
    return std::max(3.0 * sweep_s, 8.0);
}

long minutes(double seconds) {
    return std::lround(std::ceil(seconds / 60.0));
}

/// "29 s" under a minute, "3 min" from there.
std::string elapsed_text(double seconds) {
    return seconds < 59.5 ? sformat("{:.0} s", seconds) : sformat("{:.0} min", seconds / 60.0);
}

/// The angles of the range that the driver holds no measurement at: 0, then the positive, then the negative ones.
std::vector<std::int32_t> scan_angles_to_measure(const project::Project& project, std::size_t driver_index,
                                                 MeasurementAxis axis, std::int32_t min_deg, std::int32_t max_deg,
                                                 std::int32_t step_deg) {
    std::vector<std::int32_t> candidates{0};
    for (std::int32_t angle = step_deg; angle <= max_deg; angle += step_deg)
        candidates.push_back(angle);
    for (std::int32_t angle = -step_deg; angle >= min_deg; angle -= step_deg)
        candidates.push_back(angle);
    std::vector<std::int32_t> angles;
    for (const std::int32_t angle : candidates)
        if (!measurement_fingerprint(project, driver_index, app::angles_on(axis, angle)))
            angles.push_back(angle);
    return angles;
}

std::string_view plane_word(bool horizontal) {
    return horizontal ? "horizontal" : "vertical";
}

/// The scan that the user allowed: the window is set to the range and starts it.
struct ScanJob {
    std::uint64_t driver_uid;
    std::size_t driver_index;
    MeasurementAxis axis;
    std::int32_t min_deg, max_deg, step_deg;
    std::vector<std::int32_t> angles;
    std::string label;

    ToolOutcome start(const MeasureToolsSlice& slice) const {
        const auto& drivers = slice.project.drivers();
        if (driver_index >= drivers.size() || drivers[driver_index].uid != driver_uid)
            return fail("The driver was removed or moved while the user was asked: ask again.");
        if (!slice.rotation_table.connected())
            return fail("The turntable was disconnected while the user was asked: connect it again.");
        if (const std::optional<std::string> refused = turntable_move_refusal(slice.rotation_table))
            return fail(*refused);
        slice.open_driver_ir_window(driver_index);
        app::IrSession& session = slice.ir_sessions[driver_index];
        if (!session.idle())
            return fail("{} is already being measured, or waits for the user's answer in its IR Management window.",
                        label);
        app::DriverIRWindow& record = slice.windows.speaker_ir_windows.at(driver_index);
        session.polar_mode = true;
        record.selected_axis_is_horizontal = axis == MeasurementAxis::Horizontal;
        record.auto_sweep_min_angle = min_deg;
        record.auto_sweep_max_angle = max_deg;
        record.auto_sweep_step_deg = step_deg;
        AssistantScan scan{.angles = angles,
                           .started = slice.clock.now(),
                           .driver_uid = driver_uid,
                           .driver_index = driver_index,
                           .seconds_per_angle = seconds_per_angle(slice.windows, driver_index),
                           .horizontal = axis == MeasurementAxis::Horizontal};
        for (const std::int32_t angle : angles)
            scan.fingerprints.push_back(
                measurement_fingerprint(slice.project, driver_index, app::angles_on(axis, angle)));
        slice.start_auto_scan(driver_index);
        slice.assistant.scan = std::move(scan);
        return sformat("The scan of {} started: {} angles, about {} min. It runs in Korvel (which keeps the computer "
                       "awake meanwhile). Follow it with wait_for_scan, again and again until it says the scan ended, "
                       "telling the user how far it is; do not measure anything else meanwhile. The user may also "
                       "leave it: the scan goes on without you.",
                       label, angles.size(), minutes(seconds_per_angle(slice.windows, driver_index) * angles.size()));
    }
};

ToolOutcome measure_turntable(const MeasureToolCall& call) {
    const MeasureToolsSlice& slice = call.slice;
    const project::Project& project = slice.project;
    if (project.is_room_calibration())
        return fail("Room Calibration has no off-axis measurements: use measure.");
    if (!slice.rotation_table.connected())
        return fail("No turntable is connected: the user connects it in Korvel (Settings > Rotation Table).");
    if (const std::optional<std::string> refused = turntable_move_refusal(slice.rotation_table))
        return fail(*refused);
    ParamReader read(call.params, wording::curves);
    const std::optional<MeasurementAxis> axis = read_measure_plane(read);
    const std::int32_t min_deg = read.degrees("min_angle").value_or(-90);
    const std::int32_t max_deg = read.degrees("max_angle").value_or(90);
    std::int32_t step_deg = 10;
    if (const Json& step = call.params["step"]; !step.is_null()) {
        const std::optional<std::int64_t> number = step.whole();
        if (!number || *number < 1 || *number > 90)
            read.refuse(fail("step {}: a whole number of degrees, from 1 to 90.", step.text()));
        else
            step_deg = static_cast<std::int32_t>(*number);
    }
    if (read.failed())
        return read.refusal();
    if (min_deg > 0 || max_deg < 0)
        return fail("The scan goes through 0°: min_angle ≤ 0 ≤ max_angle.");
    const Result<std::size_t> index = driver_ready_to_measure(slice, call.params);
    if (!index)
        return fail(index.error());
    const std::vector<std::int32_t> angles = scan_angles_to_measure(project, *index, *axis, min_deg, max_deg, step_deg);
    const std::string label = driver_label(project, *index);
    if (angles.empty())
        return sformat("Every angle from {}° to {}° by {}° is already measured for {}: nothing to do.", min_deg,
                       max_deg, step_deg, label);
    const bool horizontal = axis == MeasurementAxis::Horizontal;
    const Phrase head =
        phrase("{} wants to measure {} on the turntable: {} angles from {}° to {}° by {}° ({}). The table will "
               "turn; this is the only question for the whole scan.",
               "{} veut mesurer {} sur la table tournante\u00a0: {} angles de {}° à {}° par pas de {}° ({}). La "
               "table va tourner\u00a0; c'est la seule question pour tout le scan.",
               call.client, driver_label_for_user(project, *index), angles.size(), min_deg, max_deg, step_deg,
               plane_word(horizontal)) +
        Phrase::same("\n") +
        phrase("About {} min. Space or Stop in the Impulse Response Management window stops the scan.",
               "Environ {} min. Espace ou Arrêter dans la fenêtre Gestion des RI arrête le scan.",
               minutes(seconds_per_angle(slice.windows, *index) * static_cast<double>(angles.size())));
    const ScanJob job{project.drivers()[*index].uid, *index, *axis, min_deg, max_deg, step_deg, angles, label};
    return Question{head, describe_measure_setup(slice.windows, slice.audio_settings, *index),
                    [job, slice] { return job.start(slice); }};
}

bool scan_runs(const MeasureToolsSlice& slice, const AssistantScan& scan) {
    return scan.driver_index < slice.project.drivers().size() &&
           slice.windows.speaker_ir_windows.at(scan.driver_index).is_open &&
           slice.ir_sessions[scan.driver_index].scan.active;
}

/// Where the last kept capture of a scan without a timing reference arrived, and how far that may be off.
std::string last_capture_timing(const project::Project& project, const app::IrSessions& sessions,
                                std::size_t driver_index) {
    const std::optional<app::StoredCaptureTiming>& kept = sessions[driver_index].last_capture_timing;
    const Phrase* timing = kept ? kept->shown_for(project.drivers()[driver_index]) : nullptr;
    return timing ? sformat(" Timing of the last capture: {}.", timing->en) : std::string();
}

std::optional<Reply> scan_progress(const MeasureToolsSlice& slice, Instant deadline) {
    if (!slice.assistant.scan)
        return fail("No scan to follow.");
    const AssistantScan& scan = *slice.assistant.scan;
    const project::Project& project = slice.project;
    const app::IrSessions& sessions = slice.ir_sessions;
    const bool running = scan_runs(slice, scan);
    if (running && slice.clock.now() < deadline)
        return std::nullopt;
    const MeasurementAxis axis = scan.horizontal ? MeasurementAxis::Horizontal : MeasurementAxis::Vertical;
    std::vector<std::int32_t> measured;
    std::vector<std::string> left;
    for (std::size_t at = 0; at < scan.angles.size(); ++at) {
        const std::optional<std::uint64_t> now =
            measurement_fingerprint(project, scan.driver_index, app::angles_on(axis, scan.angles[at]));
        if (now && now != scan.fingerprints[at])
            measured.push_back(scan.angles[at]);
        else
            left.push_back(sformat("{}°", scan.angles[at]));
    }
    const std::string label = driver_label(project, scan.driver_index);
    const std::string_view plane = plane_word(scan.horizontal);
    const double elapsed_s = to_seconds(slice.clock.now() - scan.started);
    const std::string timing = last_capture_timing(project, sessions, scan.driver_index);
    if (!running && left.empty())
        return sformat("The scan of {} ({}) ended: all {} angles measured, in {}.{}{}", label, plane,
                       scan.angles.size(), elapsed_text(elapsed_s), timing, read_the_result);
    if (!running) {
        const std::optional<std::string>& why = sessions[scan.driver_index].scan.last_error;
        return sformat("The scan of {} ({}) ended early: {} of {} angles measured. Not measured: {}. Why: {}.{}{} "
                       "measure_turntable again measures only the angles left.",
                       label, plane, measured.size(), scan.angles.size(), join(left, ", "),
                       why.value_or("the IR Management window was closed"), timing, read_the_result);
    }
    const double per_angle_s =
        measured.empty() ? scan.seconds_per_angle : elapsed_s / static_cast<double>(measured.size());
    const std::deque<std::int32_t>& queue = sessions[scan.driver_index].scan.queue;
    return sformat("The scan of {} ({}) runs: {} of {} angles measured in {}, about {} min left.{}{} Call "
                   "wait_for_scan again to follow it.",
                   label, plane, measured.size(), scan.angles.size(), elapsed_text(elapsed_s),
                   minutes(per_angle_s * static_cast<double>(left.size())),
                   queue.empty() ? std::string() : sformat(" Now at {}°.", queue.front()), timing);
}

ToolOutcome wait_for_scan(const MeasureToolCall& call) {
    if (!call.slice.assistant.scan)
        return fail("No turntable scan was started by the assistant since Korvel opened. get_status shows what runs.");
    double wait_s = 50.0;
    if (const Json& given = call.params["max_wait_s"]; !given.is_null()) {
        const std::optional<double> number = given.number();
        if (!number || *number < 0 || *number > 240)
            return fail("max_wait_s {}: 0 to 240 seconds.", given.text());
        wait_s = *number;
    }
    const Instant deadline = call.slice.clock.now() + from_seconds(wait_s);
    return Follow{[deadline, slice = call.slice](Duration) { return scan_progress(slice, deadline); }};
}

} // namespace

std::vector<ToolOf<MeasureToolsSlice>> scan_tools() {
    return {
        {.name = "measure_turntable",
         .title = "Measure on the turntable",
         .hints = Hints::DestructiveOpenWorld,
         .gate = Gate::AllowChanges,
         .description =
             "Measure a driver at every angle of a plane with the turntable, as the Scan button of Korvel's IR Management window does: Korvel asks the user once for the whole scan, then turns the table and measures each angle that has no measurement yet. The answer comes as soon as the scan starts: follow it with wait_for_scan",
         .fields = {{"driver", kind::any, "The driver: its number from 1, or its name", Presence::Required},
                    {"plane", kind::string, "\"horizontal\" (default) or \"vertical\""},
                    {"min_angle", kind::whole, "First angle, degrees, -180 to 0 (default -90)"},
                    {"max_angle", kind::whole, "Last angle, degrees, 0 to 180 (default 90)"},
                    {"step", kind::whole, "Step, degrees, 1 to 90 (default 10)"}},
         .handler = measure_turntable},
        {.name = "wait_for_scan",
         .title = "Wait for the scan",
         .hints = Hints::ReadOpenWorld,
         .description =
             "Wait for the turntable scan that measure_turntable started, at most max_wait_s, and tell how far it is: the angles measured and left, and why it ended early if it did",
         .fields = {{"max_wait_s", kind::number, "Longest wait, seconds, 0 to 240 (default 50; 0 answers at once)"}},
         .handler = wait_for_scan},
    };
}

} // namespace korvel::agent
