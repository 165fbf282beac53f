#pragma once

#include "dsp/signal/types.h"
#include "project/splice.h"

#include <optional>
#include <utility>

/// The rules of the splice's transition step: the band kept within its bounds, the offset following the matched
/// one, and the phase views that compare the prediction with the far field.
namespace korvel::app {

/// Keeps the transition band within `bounds` (5 to 1000 Hz when unlocked or when no valid range exists, else the
/// valid range), its stop above its start; tells whether it moved.
bool keep_transition_band_within(project::SpliceProject& splice, std::pair<double, double> bounds);

/// The bounds of the transition band: the whole 5 to 1000 Hz when unlocked or without a valid range.
std::pair<double, double> transition_band_bounds(const project::SpliceProject& splice,
                                                 std::optional<std::pair<double, double>> valid_range);

/// Holds the transition band within its bounds for that valid range, as the transition step does while it is shown
/// and the assistant does on each change; returns the bounds.
std::pair<double, double> hold_transition_band(project::SpliceProject& splice,
                                               std::optional<std::pair<double, double>> valid_range);

/// Moves the offset onto the matched one while it is not chosen by hand; tells whether it moved.
bool follow_matched_offset(project::SpliceProject& splice, std::optional<double> matched_ms);

/// The prediction with the splice's level and time offset applied.
dsp::ResponseCurve adjusted_prediction(dsp::ResponseView prediction, const project::SpliceProject& splice);

/// The least-squares slope of the far field's phase (radians per Hz) from half the band's start to twice its stop;
/// 0 with fewer than two points.
double far_field_phase_slope(dsp::ResponseView far, double start_hz, double stop_hz);

/// Moves a phase curve by whole turns onto the far field's over the transition band.
void turn_onto(dsp::Curve& phase, const dsp::Curve& far, double start_hz, double stop_hz);

} // namespace korvel::app
