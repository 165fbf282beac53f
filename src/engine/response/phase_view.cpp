#include "engine/response/phase_view.h"

#include "dsp/signal/peak_timing.h"
#include "dsp/signal/units.h"

#include <cmath>

namespace korvel::engine {

dsp::Curve phase_display_points(dsp::CurveView phase_deg, dsp::SignalView impulse, const PhaseView& view) {
    constexpr double negligible_slope = 1e-10;
    const bool centred = view.time_centred && !impulse.empty() && !phase_deg.empty();
    const double slope_rad_per_hz = centred ? dsp::ir_peak_phase_slope(impulse, view.fs, view.reference_samples) : 0.0;

    dsp::Curve points;
    points.reserve(phase_deg.size());
    for (auto [freq_hz, degrees] : phase_deg) {
        if (!(freq_hz >= view.lower_hz && freq_hz <= view.upper_hz))
            continue;
        if (std::abs(slope_rad_per_hz) > negligible_slope) {
            degrees -= slope_rad_per_hz * freq_hz * dsp::degrees_per_radian;
            if (!view.unwrapped)
                degrees = std::remainder(degrees, 360.0);
        }
        points.push_back({std::log10(freq_hz), degrees});
    }
    return points;
}

} // namespace korvel::engine
