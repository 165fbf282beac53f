#include "dsp/design/phase/design_context.h"

#include "base/numeric.h"
#include "dsp/design/fir_synthesis.h"
#include "dsp/design/polarity.h"
#include "dsp/design/target_curve.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/interpolation.h"
#include "dsp/signal/kaiser.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/smoothing.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"

namespace korvel::dsp {

namespace {

constexpr double reliable_share_of_peak = 0.1;

/// Replaces each run of unreliable bins by a straight line over log frequency, or by its neighbour at either end.
void bridge_unreliable_bins(std::span<double> values, const PhaseDesignContext& context) {
    const std::vector<double>& x = context.log_freqs;
    std::optional<std::size_t> before;
    for (std::size_t after = 0; after < values.size(); ++after) {
        if (!context.mask[after]) {
            continue;
        }
        if (!before) {
            std::ranges::fill(values.first(after), values[after]);
        } else if (*before + 1 < after) {
            const double slope = (values[after] - values[*before]) / (x[after] - x[*before]);
            for (std::size_t i = *before + 1; i < after; ++i) {
                values[i] = values[*before] + slope * (x[i] - x[*before]);
            }
        }
        before = after;
    }
    if (before) {
        std::ranges::fill(values.subspan(*before + 1), values[*before]);
    }
}

/// Whether the system, once rid of `excess`, would be nearer to the opposite of its own polarity.
bool correction_flips_polarity(std::span<const double> excess, BinRange band, const PhaseDesignContext& context) {
    double agreement = 0.0;
    for (std::size_t i = 0; i < excess.size(); ++i) {
        const bool measured = context.mask[i] && i >= band.first && i <= band.last;
        const double phase = measured ? context.phases[i] - context.polarity_rad - context.target_phase[i] : 0.0;
        agreement += context.ref_mag[i] * std::cos(phase - excess[i]);
    }
    return agreement < 0.0;
}

} // namespace

PhaseDesignContext::PhaseDesignContext(SignalView impulse, const PhaseCorrectionParams& settings, CurveView reference,
                                       std::optional<bool> polarity, double fs, const TargetCurveConfig* target)
    : params(settings), sample_rate(fs),
      fft_len(next_power_of_two(std::max({settings.fft_len, settings.n_taps, impulse.size()}))),
      kaiser_window(tapered_kaiser_window(settings.n_taps, settings.kaiser_beta)) {
    const ResponseCurve response = ir_to_frequency_response(impulse, fs, fft_len);
    const double peak_s = static_cast<double>(last_peak_index(impulse)) / fs;
    const double lowest_hz = response.size() > 1 ? response[1].freq_hz / 2.0 : 0.5;
    for (const ResponsePoint& point : response) {
        freqs.push_back(point.freq_hz);
        log_freqs.push_back(std::log(std::max(point.freq_hz, lowest_hz)));
        mags.push_back(point.magnitude);
        phases.push_back(point.phase_rad + two_pi * point.freq_hz * peak_s);
    }

    ref_points = reference.empty() ? make_curve(freqs, mags) : Curve(reference.begin(), reference.end());
    ref_mag = interpolate_linear_at(ref_points, freqs);
    const double highest = ref_mag[first_argmax(ref_mag).value_or(0)];
    for (const double magnitude : ref_mag) {
        mask.push_back(!(highest > 0.0) || magnitude >= reliable_share_of_peak * highest);
    }

    if (polarity ? *polarity : detect_inverted_polarity(impulse, fs, ref_points, params.f_min, params.f_max)) {
        polarity_rad = pi;
    }
    const bool has_target = target != nullptr && !target_is_neutral(*target);
    target_phase = has_target ? target_phase_deg_at(*target, freqs) : std::vector(freqs.size(), 0.0);
    scale(target_phase, radians_per_degree);
}

double PhaseDesignContext::mean_phase(BinRange bins) const {
    double weight = 0.0;
    double sum = 0.0;
    for (std::size_t i = bins.first; i <= bins.last; ++i) {
        weight += mags[i];
        sum += mags[i] * phases[i];
    }
    return bins.first < bins.last && weight > 0.0 ? sum / weight : 0.0;
}

std::vector<double> PhaseDesignContext::smoothed_phases(BinRange bins) const {
    if (bins.first >= bins.last) {
        return {phases[bins.first]};
    }
    const std::size_t count = bins.last - bins.first + 1;
    Curve curve = make_curve(std::span(freqs).subspan(bins.first, count), std::span(phases).subspan(bins.first, count));
    if (params.smoothing_octaves > 0.0) {
        curve = smooth_fractional_octave(std::move(curve), params.smoothing_octaves);
    }
    return curve_values(curve);
}

std::vector<double> correction_phase_curve(const PhaseDesignContext& context, bool check_flip, double f_low) {
    const BinRange band = context.band(f_low);
    const std::vector<double> smoothed = context.smoothed_phases(band);
    std::vector<double> curve(context.freqs.size());
    for (std::size_t i = 0; i < curve.size(); ++i) {
        const std::size_t held = std::min(saturating_sub(i, band.first), smoothed.size() - 1);
        curve[i] = smoothed[held] - context.target_phase[band.first + held];
    }
    bridge_unreliable_bins(curve, context);

    // The mean always goes in full; the amount only scales the deviation from it.
    const double mean = context.mean_phase(band);
    const double amount = clamp_to(context.params.amount, 0.0, 1.0);
    const double flip = check_flip && correction_flips_polarity(curve, band, context) ? pi : 0.0;
    const double offset = flip + context.params.offset_deg * radians_per_degree;
    for (double& phase : curve) {
        phase = offset - mean - amount * (phase - mean);
    }
    return curve;
}

Signal synthesize_phase_fir(const PhaseDesignContext& context, std::span<const double> correction) {
    std::vector<Complex> bins(correction.size());
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const bool held = i > 0 && correction[i] == correction[i - 1];
        bins[i] = held ? bins[i - 1] : Complex(std::cos(correction[i]), std::sin(correction[i]));
    }
    return centred_fir_from_bins(std::move(bins), context.fft_len, context.kaiser_window);
}

} // namespace korvel::dsp
