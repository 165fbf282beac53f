#pragma once

#include "dsp/signal/types.h"

#include <vector>

namespace korvel::engine {

/// A point of the phase plot.
struct PhaseDisplayPoint {
    double log_freq = 0.0; ///< log10 of the frequency in Hz.
    double phase_deg = 0.0;

    bool operator==(const PhaseDisplayPoint&) const = default;
};

/// How a phase curve is put on the plot.
struct PhaseView {
    double fs = 0.0;
    double reference_samples = 0.0; ///< The delay that the curve has already lost.
    double lower_hz = 0.0;
    double upper_hz = 0.0;
    bool unwrapped = false;
    bool time_centred = false; ///< The delay up to the peak of the impulse response is removed.
};

/// The points of a phase in degrees that lie within the view's bounds; `impulse` may be empty.
std::vector<PhaseDisplayPoint> phase_display_points(dsp::CurveView phase_deg, dsp::SignalView impulse,
                                                    const PhaseView& view);

} // namespace korvel::engine
