#include "dsp/design/phase_correction.h"

#include "dsp/design/phase/error_ranges.h"
#include "dsp/design/phase/low_edge_search.h"
#include "dsp/signal/units.h"

namespace korvel::dsp {

namespace {

constexpr double plot_points_per_octave = 48.0;

/// The measured phase around its mean at the reliable bins, in degrees, moved by whole turns to lie near the target.
Curve excess_phase_points(const PhaseDesignContext& context) {
    const BinRange band = context.band(context.params.f_min);
    if (band.last <= band.first) {
        return {};
    }
    const std::vector<double> smoothed = context.smoothed_phases(band);
    double origin = context.mean_phase(band) + context.polarity_rad;
    double weight = 0.0;
    double distance = 0.0;
    for (std::size_t i = band.first; i <= band.last; ++i) {
        if (context.mask[i]) {
            weight += context.ref_mag[i];
            distance += context.ref_mag[i] * (smoothed[i - band.first] - origin - context.target_phase[i]);
        }
    }
    origin += weight > 0.0 ? two_pi * std::round(distance / weight / two_pi) : 0.0;

    Curve points;
    double taken_octave = -HUGE_VAL;
    for (std::size_t i = band.first; i <= band.last; ++i) {
        const double octave = std::log2(context.freqs[i]);
        if (octave - taken_octave >= 1.0 / plot_points_per_octave) {
            taken_octave = octave;
            if (context.mask[i]) {
                points.push_back({context.freqs[i], (smoothed[i - band.first] - origin) * degrees_per_radian});
            }
        }
    }
    return points;
}

} // namespace

PhaseCorrectionDesign design_phase_correction(SignalView impulse, const PhaseCorrectionParams& params,
                                              const ReferenceMagnitude& reference, std::optional<bool> inverted,
                                              double fs, const TargetCurveConfig* target) {
    PhaseCorrectionDesign design{.status = PhaseCorrectionApplied{.f_low = params.f_min, .f_high = params.f_max}};
    if (!(fs > 0.0) || impulse.empty() || params.n_taps == 0) {
        return design;
    }
    const PhaseDesignContext context(impulse, params, reference.points, inverted, fs, target);
    const std::vector<double> correction = correction_phase_curve(context, true, params.f_min);
    design.taps = synthesize_phase_fir(context, correction);
    design.excess_phase_points = excess_phase_points(context);
    design.error_ranges = phase_error_ranges(context, correction, design.taps);
    design.latency_s = static_cast<double>(params.n_taps / 2) / fs;
    if (reference.threshold_db > 0.0) {
        enforce_magnitude_limit(design, context, reference.threshold_db);
    }
    return design;
}

} // namespace korvel::dsp
