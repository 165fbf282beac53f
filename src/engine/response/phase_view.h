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

/// The points of a phase in degrees that lie within the view's bounds, over log10 of their frequency.
/// `impulse` may be empty.
dsp::Curve phase_display_points(dsp::CurveView phase_deg, dsp::SignalView impulse, const PhaseView& view);

} // namespace korvel::engine
