#include "engine/response/phase_view.h"

#include "dsp/signal/peak_timing.h"
#include "dsp/signal/units.h"

#include <cmath>

namespace korvel::engine {

double folded_phase_deg(double phase_deg) {
    const double rest = std::fmod(phase_deg, 360.0);
    return rest > 180 ? rest - 360 : rest < -180 ? rest + 360 : rest;
}

dsp::Curve without_delay(dsp::CurveView phase_deg, double slope, double lower_hz, double upper_hz) {
    dsp::Curve curve;
    curve.reserve(phase_deg.size());
    for (const auto& [freq_hz, degrees] : phase_deg)
        if (freq_hz >= lower_hz && freq_hz <= upper_hz)
            curve.push_back({freq_hz, degrees - slope * freq_hz * dsp::degrees_per_radian});
    return curve;
}

dsp::Curve delay_removed_points(dsp::CurveView phase_deg, double slope, double lower_hz, double upper_hz,
                                bool unwrapped) {
    const bool removed = std::abs(slope) > negligible_phase_slope;
    dsp::Curve points = without_delay(phase_deg, removed ? slope : 0.0, lower_hz, upper_hz);
    for (dsp::CurvePoint& point : points)
        point = {std::log10(point.freq_hz), removed && !unwrapped ? folded_phase_deg(point.value) : point.value};
    return points;
}

dsp::Curve phase_display_points(dsp::CurveView phase_deg, dsp::SignalView impulse, const PhaseView& view) {
    const bool centred = view.time_centred && !impulse.empty() && !phase_deg.empty();
    const double slope_rad_per_hz = centred ? dsp::ir_peak_phase_slope(impulse, view.fs, view.reference_samples) : 0.0;
    return delay_removed_points(phase_deg, slope_rad_per_hz, view.lower_hz, view.upper_hz, view.unwrapped);
}

} // namespace korvel::engine
