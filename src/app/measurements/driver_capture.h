#pragma once

#include "app/measurements/ir_window.h"

/// Measures a driver with the sweep of its window.
namespace korvel::app {

/// Why no sweep could start with the audio setup, on the devices as last listed and judged as the Audio settings
/// judge it; nothing when one could, or while the devices have yet to be listed (a start lists them again). Asked
/// before the user is asked to allow a sweep, so that none is allowed that cannot play.
Status sweep_setup_fault(const capture::AudioManager& audio);

/// The Measure button: starts at once, or asks first if the user has not switched that question off. A sweep that
/// could not start is not asked about: the toast says why at once.
void request_measurement(const IrWindow& window);

/// Starts a capture in the window's chosen direction, unless the window is busy. If `session.capture` is not measuring
/// afterwards, its `failure_text` says why.
void start_measurement(const IrWindow& window);

/// Chooses a direction and starts a capture in it, for the assistant.
void start_measurement(const IrWindow& window, MeasurementAxis axis, std::int32_t angle_deg);

/// Fades the sweep out, and takes the toasts away. During a scan it stops the scan too, for the reason given, and sends
/// the table home. Does nothing when no capture runs.
void stop_measurement(const IrWindow& window, std::string_view why = stopped_in_korvel);

/// How well a capture without a timing reference knows when its response arrived, after a wire's: none with a
/// reference.
std::optional<Phrase> capture_timing_text(const capture::CaptureResult& result);

/// The application's call in every frame: follows the captures under way and lands those that have ended.
void poll_driver_captures(const IrWindowContext& context);

} // namespace korvel::app
