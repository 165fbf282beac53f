#include "agent/measurements/measure_tool.h"

#include "agent/measurements/measurement_words.h"
#include "agent/tools/driver_lookup.h"
#include "agent/tools/params.h"
#include "agent/tools/questions.h"
#include "app/measurements/driver_capture.h"
#include "app/measurements/ir_session.h"
#include "app/rotation_table/table_state.h"
#include "app/state/window_state.h"
#include "base/hash.h"
#include "base/unicode.h"
#include "capture/audio_manager.h"
#include "capture/failure_clause.h"

#include <algorithm>

namespace korvel::agent {
namespace {

using app::AnglePair;
using app::MeasurementAxis;

/// The samples that tell one capture from another; the rest would only cost time.
constexpr std::size_t fingerprint_samples = 8192;

} // namespace

std::optional<MeasurementAxis> read_measure_plane(ParamReader& read) {
    const std::string* plane = read["plane"].string();
    if (!plane || *plane == "horizontal")
        return MeasurementAxis::Horizontal;
    if (*plane == "vertical")
        return MeasurementAxis::Vertical;
    return read.refuse(fail("plane {}: horizontal or vertical.", *plane));
}

Status audio_setup_can_measure(const capture::AudioManager& audio) {
    if (const Status devices = app::sweep_setup_fault(audio); !devices)
        return fail("The audio setup cannot measure: {} get_audio_setup shows it, set_audio_setup changes it.",
                    devices.error());
    return {};
}

Result<std::size_t> driver_ready_to_measure(const MeasureToolsSlice& slice, const Json& params) {
    const Result<std::size_t> index = resolve_driver_param(slice.project, params);
    if (!index)
        return index;
    if (!slice.audio.audio_devices_available())
        return fail("No audio system is available on this computer: Korvel cannot measure.");
    if (const Status devices = audio_setup_can_measure(slice.audio); !devices)
        return fail(devices.error());
    slice.open_driver_ir_window(*index);
    if (!slice.ir_sessions[*index].idle())
        return fail("{} is already being measured, or waits for the user's answer in its IR Management window.",
                    driver_label(slice.project, *index));
    return *index;
}

namespace {

std::string angle_text(AnglePair angles) {
    if (angles == AnglePair{})
        return "on axis";
    if (angles.vertical != 0)
        return sformat("at {}° vertical", angles.vertical);
    return sformat("at {}° horizontal", angles.horizontal);
}

std::size_t measurement_count(const project::Driver& driver) {
    return static_cast<std::size_t>(std::ranges::count_if(
        driver.measurements, [](const auto& measurement) { return !measurement.raw_spk_ir.empty(); }));
}

/// What the capture engine last said about the driver's capture, or why nothing may have come.
std::string nothing_measured_reason(const project::Project& project, const app::IrSessions& sessions,
                                    std::size_t driver_index) {
    if (driver_index < project.drivers().size()) {
        if (const std::optional<std::string>& dropped = sessions[driver_index].capture_rejection)
            if (!dropped->empty())
                return *dropped;
        const std::string_view said = capture::failure_clause(sessions[driver_index].capture.failure_reply);
        if (!said.empty())
            return std::string(said);
    }
    return "the capture was stopped, rejected (clipping, or a low level the user did not keep) or could not start; "
           "Korvel shows why";
}

/// A capture that was asked for, until the window and the recompute are done with it.
struct MeasureJob {
    std::uint64_t driver_uid;
    std::size_t driver_index;
    AnglePair angles;
    std::optional<std::uint64_t> before;

    /// Whether the driver at the index is still the one that the user was asked about.
    bool same_driver(const project::Project& project) const {
        return driver_index < project.drivers().size() && project.drivers()[driver_index].uid == driver_uid;
    }

    bool settling(const MeasureToolsSlice& slice) const {
        const app::DriverIRWindow& window = slice.windows.speaker_ir_windows.at(driver_index);
        const bool window_busy = window.is_open && !slice.ir_sessions[driver_index].idle();
        return window_busy || !slice.commits.curves_final();
    }

    std::optional<Reply> poll(const MeasureToolsSlice& slice, Duration elapsed) const {
        std::optional<Reply> reply = answer(slice, elapsed);
        if (!reply)
            return reply;
        const std::string mishaps = app::untold_mishaps_words(slice.rotation_table);
        if (*reply)
            **reply += mishaps;
        else
            *reply = fail("{}{}", reply->error(), mishaps);
        return reply;
    }

    std::optional<Reply> answer(const MeasureToolsSlice& slice, Duration elapsed) const {
        if (elapsed < job_start_time)
            return std::nullopt;
        const project::Project& project = slice.project;
        if (!same_driver(project))
            return fail("The driver was removed or moved while it was measured: measure it again.");
        if (settling(slice))
            return std::nullopt;
        const std::optional<std::uint64_t> after = measurement_fingerprint(project, driver_index, angles);
        if (!after || after == before)
            return fail("Nothing was measured: {}.", nothing_measured_reason(project, slice.ir_sessions, driver_index));
        std::string reply = sformat("Measured: {} {}. The driver has {} measurement(s); the filters are recomputed. "
                                    "Look at the result with get_response (stage: measured) or check_project.",
                                    driver_label(project, driver_index), angle_text(angles),
                                    measurement_count(project.drivers()[driver_index]));
        const std::optional<app::StoredCaptureTiming>& kept = slice.ir_sessions[driver_index].last_capture_timing;
        if (const Phrase* timing = kept ? kept->shown_for(project.drivers()[driver_index]) : nullptr)
            sformat_to(reply, " Timing: {}.", timing->en);
        return reply;
    }

    /// After the user's yes: the driver must still be the one they were asked about.
    ToolOutcome start(const MeasureToolsSlice& slice, MeasurementAxis axis, std::int32_t angle_deg) const {
        if (!same_driver(slice.project))
            return fail("The driver was removed or moved while the user was asked: ask again.");
        slice.open_driver_ir_window(driver_index);
        slice.start_measurement(driver_index, axis, angle_deg);
        return Follow{[job = *this, slice](Duration elapsed) { return job.poll(slice, elapsed); }};
    }
};

Phrase question_text(const MeasureToolCall& call, std::size_t driver_index, std::int32_t angle_deg,
                     MeasurementAxis axis) {
    const Phrase label = driver_label_for_user(call.slice.project, driver_index);
    const Phrase head = call.slice.project.is_room_calibration()
                            ? phrase("{} wants to measure {}.", "{} veut mesurer {}.", call.client, label)
                            : phrase("{} wants to measure {} at {}° ({}).", "{} veut mesurer {} à {}° ({}).",
                                     call.client, label, angle_deg, plane_word(axis));
    return phrase("{}\n{}", "{}\n{}", head,
                  Phrase("Check the microphone's position and the level before allowing.",
                         "Vérifiez la position du micro et le niveau avant d'autoriser."));
}

} // namespace

std::optional<std::uint64_t> measurement_fingerprint(const project::Project& project, std::size_t driver_index,
                                                     AnglePair angles) {
    if (driver_index >= project.drivers().size())
        return std::nullopt;
    const auto& measurements = project.drivers()[driver_index].measurements;
    const auto found = std::ranges::find_if(measurements, [&](const project::OffAxisMeasurement& measurement) {
        return measurement.horizontal_angle == angles.horizontal && measurement.vertical_angle == angles.vertical;
    });
    if (found == measurements.end() || found->raw_spk_ir.empty())
        return std::nullopt;
    const std::span<const double> samples = found->raw_spk_ir.span();
    return hash_elements(samples.size(), std::as_bytes(samples.first(std::min(samples.size(), fingerprint_samples))));
}

Phrase describe_measure_setup(const app::WindowState& windows, const project::AudioSettings& audio,
                              std::size_t driver_index) {
    const project::CaptureSettings& capture = windows.speaker_ir_windows.at(driver_index).capture;
    const project::SweepParameters& sweep = capture.sweep_params;
    Phrase sweep_line =
        phrase("Sweep: {:.1} dB, {:.1} s, from {:.0} Hz", "Balayage\u00a0: {:.1} dB, {:.1} s, à partir de {:.0} Hz",
               sweep.level_db, sweep.duration_seconds, sweep.start_freq);
    if (sweep.end_freq > 0)
        sweep_line += phrase(" to {:.0} Hz", " jusqu'à {:.0} Hz", sweep.end_freq);
    if (const std::optional<double> played_hz = end_played_instead_hz(sweep, audio.sample_rate))
        sweep_line += phrase(" (plays {:.0} Hz)", " (fin jouée\u00a0: {:.0} Hz)", *played_hz);
    return phrase("{}\n{}\n{}", "{}\n{}\n{}", sweep_line,
                  phrase("Output: {}, channel {}", "Sortie\u00a0: {}, canal {}",
                         audio_device_for_user(audio.output_device_name), capture.output_channel + 1),
                  phrase("Microphone: {}, channel {}", "Micro\u00a0: {}, canal {}",
                         audio_device_for_user(audio.input_device_name), audio.measurement_input_channel + 1));
}

ToolOutcome measure(const MeasureToolCall& call) {
    const MeasureToolsSlice& slice = call.slice;
    ParamReader read(call.params, wording::curves);
    const std::optional<MeasurementAxis> axis = read_measure_plane(read);
    const std::int32_t angle_deg = read.degrees("angle").value_or(0);
    if (read.failed())
        return read.refusal();
    if (slice.project.is_room_calibration() && angle_deg != 0)
        return fail("Room Calibration measures at the listening position: no angle.");
    const Result<std::size_t> index = driver_ready_to_measure(slice, call.params);
    if (!index)
        return fail(index.error());

    const AnglePair angles = app::angles_on(*axis, angle_deg);
    const MeasureJob job{slice.project.drivers()[*index].uid, *index, angles,
                         measurement_fingerprint(slice.project, *index, angles)};
    return Question{question_text(call, *index, angle_deg, *axis),
                    describe_measure_setup(slice.windows, slice.audio_settings, *index),
                    [job, slice, axis = *axis, angle_deg] { return job.start(slice, axis, angle_deg); }};
}

std::vector<ToolOf<MeasureToolsSlice>> measure_tools() {
    std::vector<ToolOf<MeasureToolsSlice>> tools = scan_tools();
    tools.insert(
        tools.begin(),
        ToolOf<MeasureToolsSlice>{
            .name = "measure",
            .title = "Measure",
            .hints = Hints::DestructiveOpenWorld,
            .gate = Gate::AllowChanges,
            .description =
                "Measure a driver's impulse response with a sweep, at one angle, as the Measure button of Korvel's IR Management window does. Korvel first shows the user the sweep (level, outputs) and waits for their yes; then the answer comes once the measurement is done (or why it failed). The measurement replaces the one at that angle",
            .fields = {{"driver", kind::any,
                        "The driver (or measurement, in Room Calibration): its number from 1, or its name",
                        Presence::Required},
                       {"angle", kind::whole, "Angle in degrees, -180 to 180 (default 0, on axis)"},
                       {"plane", kind::string, "\"horizontal\" (default) or \"vertical\""}},
            .handler = measure});
    return tools;
}

} // namespace korvel::agent
