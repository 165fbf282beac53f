#include "agent/curves/curve_tools.h"

#include "agent/curves/directivity.h"
#include "agent/curves/directivity_summary.h"
#include "agent/curves/distortion.h"
#include "agent/curves/measurement_report.h"
#include "agent/curves/response_tables.h"
#include "agent/curves/room_analysis_report.h"
#include "agent/curves/targets.h"
#include "agent/tools/driver_lookup.h"
#include "base/overloaded.h"
#include "engine/engine.h"
#include "project/settings/settings.h"

namespace korvel::agent {
namespace {

Reply build_curve_answer(const CurveToolsSlice& slice, const CurveRequest& request) {
    const auto response_answer = [&](auto stage) -> Reply {
        const Result<Response> response = select_response(slice, request, stage);
        if (!response)
            return fail(response.error());
        return render_response(*response, request, slice.project.sample_rate(), slice.settings.fft_len());
    };
    return std::visit(Overloaded{response_answer,
                                 [&](DirectivityCurve curve) { return directivity_answer(slice, request, curve); },
                                 [&](Distortion distortion) { return distortion_answer(slice, request, distortion); },
                                 [&](Target target) { return target_answer(slice, request, target); }},
                      request.source);
}

/// Answers a checked request; the table runs the tool once every curve is final, so that no answer mixes stale and
/// fresh results.
template <class Request, class Build>
ToolOutcome answer(const CurveToolsSlice& slice, const Result<Request>& checked, Build build) {
    if (!checked)
        return fail(checked.error());
    return build(slice, *checked);
}

ToolOutcome get_curve(const CurveToolCall& call) {
    return answer(call.slice, read_curve_request(call.slice.project, call.params), build_curve_answer);
}

ToolOutcome get_directivity(const CurveToolCall& call) {
    return answer(call.slice, read_directivity_request(call.slice.project, call.params), build_directivity_summary);
}

} // namespace

std::vector<ToolOf<CurveToolsSlice>> curve_tools() {
    return {
        {.name = "get_curve",
         .title = "Curve",
         .hints = Hints::Read,
         .waits = Waits::Results,
         .description =
             "Any curve Korvel computes, reduced to a table: the magnitude (dB), phase (degrees), group delay (ms), impulse or step response of the total, a driver (measured, filtered, or its filters: FIR, IIR, both) or the global filters, at a measured angle; the directivity curves (listening window, early reflections, sound power, predicted in-room response, DI, early-reflections DI); the distortion (THD, H2..Hn, relative to the fundamental); the correction and Auto EQ target curves. Waits for Korvel to finish computing; says what is missing when a curve cannot be computed",
         .fields = {{"curve", kind::string, R"(Which curve: "total" (the summed loudspeaker, the default), "driver", "global_filters"; the directivity curves (CTA-2034-A) "listening_window", "early_reflections", "sound_power", "predicted_in_room", "directivity_index", "early_reflections_di", the CTA-2034 room study's revised in-room curves "predicted_in_room_revised" (PIR-R, 0.1 LW + 0.9 SP), "early_in_room_revised" (PIR-R early, 0.4 LW + 0.4 ER + 0.2 SP) and "sound_power_revised" (SP-R, the sound power rebuilt way by way, which the two take when every way's geometry is known), the Early Reflections bounces "er_floor", "er_ceiling", "er_front_wall", "er_side_walls", "er_rear_wall" (of the loudspeaker, or of `driver`); distortion "thd" or "harmonics" (H2..Hn, needs `driver`); targets "correction_target" (FIR magnitude correction) or "auto_eq_target" (IIR Auto EQ), a driver's with `driver`, else the global one)"}, {"driver", kind::any, "The driver: its number from 1, or its name"}, {"stage", kind::string, R"(For total: "filtered" (all filters, the default) or "before_global" (the drivers' filters only). For driver: "filtered" (its filters, gain and delay, the default), "measured" (before its filters, with its gain), "filters" (its FIR and IIR filters alone), "fir" or "iir". For global_filters: "both" (default), "fir" or "iir")"}, {"quantity", kind::string, R"(For total, driver and global_filters: "magnitude" (dB, the default), "phase" (degrees), "group_delay" (ms), "impulse" or "step" (normalized, time in ms from the peak). The other curves are magnitudes)"}, {"horizontal_angle", kind::i32, "Horizontal angle in whole degrees, -180 to 180 (with vertical_angle 0): a measured angle, for total, driver (filtered or measured) and distortion. Default: on axis (a driver: its current measurement)"}, {"vertical_angle", kind::i32, "Vertical angle in whole degrees, -180 to 180 (see horizontal_angle)"}, {"f_min", kind::number, "Lowest frequency, Hz (default 20)"}, {"f_max", kind::number, "Highest frequency, Hz (default 20000)"}, {"points_per_octave", kind::number, "Points per octave, 1 to 24 (default 6; at most about 200 rows)"}, {"unwrap_phase", kind::boolean, "Phase: unwrapped (true) or wrapped to ±180° (false, the default)"}, {"time_reference", kind::string, R"(Phase and group delay: time zero at the impulse's "peak" (default: the bulk delay removed) or at the IR's "start")"}, {"t_start_ms", kind::number, "Impulse and step: start of the span, ms from the peak (default -1)"}, {"t_end_ms", kind::number, "Impulse and step: end of the span, ms from the peak (default 10 for the impulse, 20 for the step)"}, {"max_points", kind::whole, "Impulse and step: most rows, 10 to 200 (default 100)"}},
         .handler = get_curve},
        {.name = "get_room_analysis",
         .title = "Room analysis",
         .hints = Hints::Read,
         .waits = Waits::Results,
         .description =
             "Room Calibration: the room's reverberation times from the enabled measurements' raw impulse responses, as the Room Analysis window computes them (ISO 3382, octave bands 63 Hz to 8 kHz): EDT, T20 and T30 averaged over the positions, then one of them for each position, or why a position has none (its band too little over the noise, or its response ending before its decay does); then the reflections, clarity, the positions' spread, each position's low-frequency detail (its level less its one-octave trend, the modes as peaks and dips around 0 dB) and the room's modes",
         .fields = {{"time", kind::string,
                     R"(The time of the per-position table: "edt", "t20" (the default) or "t30")"}},
         .handler = get_room_analysis},
        {.name = "get_directivity",
         .title = "Directivity",
         .hints = Hints::Read,
         .waits = Waits::Results,
         .description =
             "The directivity of the loudspeaker (or one driver) from its off-axis measurements: per band, the directivity index and early-reflections DI (dB), the horizontal and vertical −6 dB beamwidths (degrees) and the listening window relative to on-axis (dB); the slopes of the predicted in-room response and sound power (dB/octave) and the mean DI. Says which angles are missing",
         .fields = {{"driver", kind::any, "A driver (its number from 1, or its name); default: the whole loudspeaker"},
                    {"points_per_octave", kind::whole, "Bands per octave, 1 to 3 (default 1)"},
                    {"f_min", kind::number, "Lowest band, Hz (default 125)"},
                    {"f_max", kind::number, "Highest band, Hz (default 16000)"}},
         .handler = get_directivity},
        {.name = "get_measurement",
         .title = "Measurement",
         .hints = Hints::Read,
         .waits = Waits::Results,
         .description =
             "One measurement in detail: the driver's angles, the impulse response (length, sample rate), how it was made (Korvel's sweep and its parameters, imported, mirrored by symmetry, spliced), distortion data, and a summary of the driver's settings it was processed with. To read or change the driver's measurement settings (with the calibration names available), use get_measurement_settings and set_measurement_settings",
         .fields = {{"driver", kind::any, "The driver: its number from 1, or its name", Presence::Required},
                    {"horizontal_angle", kind::i32,
                     "Horizontal angle in whole degrees (default: the driver's current measurement)"},
                    {"vertical_angle", kind::i32, "Vertical angle in whole degrees"}},
         .handler = get_measurement},
    };
}

} // namespace korvel::agent
