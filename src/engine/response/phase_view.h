#pragma once

#include "dsp/signal/types.h"

namespace korvel::engine {

/// How a phase curve is put on the plot.
struct PhaseView {
    double fs = 0.0;
    double reference_samples = 0.0; ///< The delay that the curve has already lost.
    double lower_hz = 0.0;
    double upper_hz = 0.0;
    bool unwrapped = false;
    bool time_centred = false; ///< The delay up to the peak of the impulse response is removed.
};

/// Below this, in radians per Hz, a phase slope is no delay worth removing.
inline constexpr double negligible_phase_slope = 1e-10;

/// Into -180 to 180 degrees, both included: a half turn keeps its sign.
double folded_phase_deg(double phase_deg);

/// The points of a phase in degrees within `lower_hz` to `upper_hz`, less the linear phase of a delay given as a
/// slope in radians per Hz.
dsp::Curve without_delay(dsp::CurveView phase_deg, double slope, double lower_hz, double upper_hz);

/// The points of a phase in degrees within the bounds, less the linear phase of a slope, over log10 of their
/// frequency. A wrapped phase that lost a delay is folded again.
dsp::Curve delay_removed_points(dsp::CurveView phase_deg, double slope, double lower_hz, double upper_hz,
                                bool unwrapped);

/// The points of a phase in degrees that lie within the view's bounds, over log10 of their frequency.
/// `impulse` may be empty.
dsp::Curve phase_display_points(dsp::CurveView phase_deg, dsp::SignalView impulse, const PhaseView& view);

} // namespace korvel::engine
