#include "app/measurements/driver_capture.h"

#include "app/measurements/import_gate.h"
#include "app/measurements/sweep_rules.h"
#include "app/rotation_table/table_state.h"
#include "base/log.h"
#include "base/unicode.h"
#include "capture/audio_manager.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "view/toasts.h"

namespace korvel::app {
namespace {

void poll_capture(const IrWindow& window) {
    capture::CaptureEngine& engine = window.session.capture;
    const AnglePair angles = window.session.pending_capture_angles;
    // Off axis a low level is what the loudspeaker does, not a fault of the set-up.
    const bool check_level = angles == AnglePair{};
    engine.update_levels(window.context.audio, check_level);
    const bool landed = engine.poll_capture(window.context.audio, window.context.toasts, check_level);
    if (engine.ended && !engine.measuring())
        window.session.capture_rejection = std::string(trim(engine.failure_reply));
    if (!landed || !engine.result)
        return;
    if (window.context.rotation_table.late_arrival_count != window.session.table_late_arrivals) {
        engine.result.reset();
        window.session.scan.measured_table_angle.reset();
        window.session.capture_rejection =
            "the turntable said during the capture that it arrived only then: it turned under the capture, so "
            "nothing was stored; measure again";
        log::warn("[DriverIR] Capture dropped: the turntable arrived during it");
        window.context.toasts.warning(Phrase("The rotation table was still turning during the capture: nothing was "
                                             "stored. Measure again.",
                                             "La table tournante tournait encore pendant la capture : rien n'a été "
                                             "enregistré. Mesurez de nouveau."),
                                      6.0);
        return;
    }
    // The timing is told of a capture that is kept; one held back tells it once the user keeps it.
    std::optional<Phrase> timing = capture_timing_text(*engine.result);
    window.session.capture_rejection =
        pass_capture_gate(window, angles,
                          {*std::exchange(engine.result, std::nullopt), engine.sweep_params,
                           std::exchange(window.session.scan.measured_table_angle, std::nullopt)},
                          std::exchange(engine.low_signal_level_db, std::nullopt));
    if (!window.session.capture_rejection)
        window.session.last_capture_timing = stored_capture_timing(window.driver, angles, std::move(timing));
}

} // namespace

Status sweep_setup_fault(const capture::AudioManager& audio) {
    if (audio.initialization_state() != capture::InitializationState::Done)
        return {};
    return audio.get_validation_result_for_ui();
}

void request_measurement(const IrWindow& window) {
    if (const Status devices = sweep_setup_fault(window.context.audio); !devices)
        return window.context.toasts.error(
            phrase("Audio configuration error: {}", "Erreur de configuration audio\u00a0: {}", devices.error()),
            view::until_closed);
    if (window.context.settings.audio_settings.disable_measurement_confirmation)
        start_measurement(window);
    else
        window.session.measurement_confirmation_open = true;
}

void start_measurement(const IrWindow& window) {
    IrSession& session = window.session;
    session.measurement_confirmation_open = false;
    if (session.busy())
        return;
    // The table's angle belongs to the capture of a scan, and to no other.
    if (!session.scan.active)
        session.scan.measured_table_angle.reset();
    session.capture_rejection.reset();
    session.last_capture_timing.reset();
    const project::CaptureSettings& chosen = window.record.capture;
    session.capture.sweep_params = chosen.sweep_params;
    session.capture.output_channel =
        usable_sweep_channel(chosen.output_channel, window.context.settings.audio_settings);
    session.pending_capture_angles = window.chosen_angles();
    session.table_late_arrivals = window.context.rotation_table.late_arrival_count;
    session.capture.start_capture(window.context.audio, window.context.toasts);
}

void start_measurement(const IrWindow& window, MeasurementAxis axis, std::int32_t angle_deg) {
    if (window.session.busy())
        return log::warn("[assistant] measurement not started: the window is busy");
    window.record.selected_axis_is_horizontal = axis == MeasurementAxis::Horizontal;
    window.record.measurement_angle = angle_deg;
    start_measurement(window);
}

void stop_measurement(const IrWindow& window, std::string_view why) {
    if (window.session.scan.active) {
        stop_auto_scan(window, why);
        window.context.toasts.dismiss_all();
    } else if (window.session.capture.cancel()) {
        window.context.toasts.dismiss_all();
    }
}

std::optional<Phrase> capture_timing_text(const capture::CaptureResult& result) {
    if (!result.arrival_ms || !result.arrival_uncertainty_ms)
        return std::nullopt;
    return phrase("arrival {:+.1} ms ± {:.1} ms (no timing reference)",
                  "arrivée {:+.1}\u00a0ms ± {:.1}\u00a0ms (sans référence temporelle)", *result.arrival_ms,
                  *result.arrival_uncertainty_ms);
}

void poll_driver_captures(const IrWindowContext& context) {
    for (std::size_t index = 0; index < context.project.drivers().size(); ++index)
        if (context.sessions[index].capture.measuring())
            poll_capture({context, index});
}

} // namespace korvel::app
