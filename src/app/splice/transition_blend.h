#pragma once

#include "app/filters/value_range.h"
#include "dsp/signal/types.h"
#include "project/splice.h"

#include <optional>
#include <utility>

/// The rules of the splice's transition step: the band kept within its bounds, the offset following the matched
/// one, and the phase views that compare the prediction with the far field.
namespace korvel::app {

/// The rule of the transition band's ends for that valid range: `transition_ends` when unlocked or without a valid
/// range, else within the valid range, with the same gap.
OrderedEnds transition_band_ends(const project::SpliceProject& splice,
                                 std::optional<std::pair<double, double>> valid_range);

/// Keeps the transition band within the bounds of `ends`, each end clamped and the stop pushed up to the start where
/// they cross; tells whether it moved.
bool keep_transition_band_within(project::SpliceProject& splice, const OrderedEnds& ends);

/// Holds the transition band by its rule for that valid range, as the transition step does while it is shown and the
/// assistant does on each change; returns the rule.
OrderedEnds hold_transition_band(project::SpliceProject& splice, std::optional<std::pair<double, double>> valid_range);

/// Moves the offset onto the matched one while it is not chosen by hand; tells whether it moved.
bool follow_matched_offset(project::SpliceProject& splice, std::optional<double> matched_ms);

/// The prediction with the splice's level and time offset applied.
dsp::ResponseCurve adjusted_prediction(dsp::ResponseView prediction, const project::SpliceProject& splice);

/// The phase slope (radians per Hz) of the far field's bulk delay: its excess group delay, its phase less the minimum
/// phase of its magnitude, as a median weighted by energy from the transition band's start up. Where the blend hands
/// over, the far field's own phase is then what is left, and above the band no delay turns it. 0 with nothing there.
double far_field_phase_slope(dsp::ResponseView far, double start_hz);

/// The transition step's phase curves, unwrapped from 1 Hz: the far field, the prediction as shown and the blend, each
/// less the far field's bulk delay, the latter two moved by whole turns onto the far field over the transition band.
struct BlendPhases {
    dsp::Curve far;
    dsp::Curve shown;
    dsp::Curve blended;
};
BlendPhases blend_phases(dsp::ResponseView far, dsp::ResponseView shown, dsp::ResponseView blended, double start_hz,
                         double stop_hz);

/// Moves a phase curve by whole turns onto the far field's over the transition band.
void turn_onto(dsp::Curve& phase, const dsp::Curve& far, double start_hz, double stop_hz);

} // namespace korvel::app
