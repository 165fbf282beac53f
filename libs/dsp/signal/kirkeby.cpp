#include "dsp/signal/kirkeby.h"

#include "base/language.h"
#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/fade.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/units.h"

namespace korvel::dsp {
namespace {

Status check_design(SignalView loopback_ir, const KirkebyParams& p, double measured_fs, double target_fs) {
    if (loopback_ir.empty())
        return fail("Empty measured impulse response");
    if (!(measured_fs > 0.0 && target_fs > 0.0))
        return fail("Sample rates must be positive");
    if (!(0.0 < p.f_low_stop && p.f_low_stop < p.f_low_pass && p.f_low_pass < p.f_high_pass &&
          p.f_high_pass < p.f_high_stop))
        return fail("Regularization frequencies must satisfy 0 < f_low_stop < f_low_pass < f_high_pass < f_high_stop");
    if (p.f_high_pass >= 0.5 * target_fs)
        return fail("Regularization pass band must end below Nyquist");
    if (std::abs(measured_fs - target_fs) > 1e-6)
        return fail(trf(
            "Measured at {} Hz: cannot correct captures at {} Hz - measure the calibration at that rate",
            "Mesurée à {} Hz\u00A0: impossible de corriger des captures à {} Hz - mesurez la calibration à cette fréquence",
            measured_fs, target_fs));
    return {};
}

/// Taps on each side of the centre: enough to resolve the transition at the low end.
std::size_t half_length(const KirkebyParams& p, double fs) {
    const auto needed = saturate_cast<std::size_t>(std::ceil(2.0 * fs / (p.f_low_pass - p.f_low_stop)));
    return next_power_of_two(clamp_to(needed, 1024, std::size_t{1} << 20));
}

std::span<const Complex> bins_between(std::span<const Complex> bins, double step_hz, double low_hz, double high_hz) {
    const std::size_t last = std::min(saturate_cast<std::size_t>(high_hz / step_hz), bins.size() - 1);
    const std::size_t first = std::min(saturate_cast<std::size_t>(std::ceil(low_hz / step_hz)), last + 1);
    return bins.subspan(first, last + 1 - first);
}

/// The bins whose level the correction keeps: the pass band's share of 500 Hz to 10 kHz, or else all of it.
std::span<const Complex> reference_bins(std::span<const Complex> bins, double step_hz, const KirkebyParams& p) {
    const double low_hz = std::max(p.f_low_pass, 500.0);
    const double high_hz = std::min(p.f_high_pass, 10000.0);
    return low_hz < high_hz ? bins_between(bins, step_hz, low_hz, high_hz)
                            : bins_between(bins, step_hz, p.f_low_pass, p.f_high_pass);
}

template <class Measure>
double positive_mean(std::span<const Complex> bins, Measure measure) {
    double sum = 0.0;
    for (const Complex bin : bins)
        sum += measure(bin);
    return max_of(sum / static_cast<double>(bins.size()), 1e-30);
}

/// 0 in the pass band and 1 beyond the stop frequencies, with raised cosines between.
double out_of_band_weight(const KirkebyParams& p, double freq_hz) {
    const double inside = std::min((freq_hz - p.f_low_stop) / (p.f_low_pass - p.f_low_stop),
                                   (p.f_high_stop - freq_hz) / (p.f_high_stop - p.f_high_pass));
    return inside >= 1.0 ? 0.0 : inside <= 0.0 ? 1.0 : half_cosine_fall(inside);
}

} // namespace

Result<KirkebyFilter> kirkeby_inverse(SignalView loopback_ir, const KirkebyParams& params, double measured_fs,
                                      double target_fs) {
    if (const Status valid = check_design(loopback_ir, params, measured_fs, target_fs); !valid)
        return fail(valid.error());
    const std::size_t delay = half_length(params, target_fs);
    const std::size_t n = next_power_of_two(std::max(4 * delay + 2, loopback_ir.size()));
    const double step_hz = target_fs / static_cast<double>(n);
    std::vector<Complex> bins = rfft_padded(loopback_ir, n);

    const std::span<const Complex> reference = reference_bins(bins, step_hz, params);
    if (reference.empty())
        return fail("Pass band too narrow for the measured response's resolution");
    const double level = positive_mean(reference, bin_magnitude);
    const double power = positive_mean(bins_between(bins, step_hz, params.f_low_pass, params.f_high_pass),
                                       [&](Complex bin) { return std::norm(bin / level); });
    const double in_band = power * db_to_power(params.in_band_db);
    const double out_of_band = power * db_to_power(params.out_band_db);

    // H minimises |H Y - 1|^2 + epsilon |H - 1|^2, so where it does not invert it passes rather than mutes.
    delay_bins(bins, n, -static_cast<double>(last_peak_index(loopback_ir)));
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const double epsilon =
            in_band + out_of_band_weight(params, static_cast<double>(k) * step_hz) * (out_of_band - in_band);
        const Complex response = bins[k] / level;
        bins[k] = (std::conj(response) + epsilon) / (std::norm(response) + epsilon);
    }
    delay_bins(bins, n, static_cast<double>(delay));
    const Signal circular = irfft(std::move(bins), n);
    return KirkebyFilter{Signal(circular.data(), circular.data() + 2 * delay + 1), delay};
}

std::vector<Complex> kirkeby_filter_spectrum(const KirkebyFilter& filter, std::size_t size) {
    const RealFftPlan plan = cached_real_fft_plan(size);
    Signal centred(size);
    for (std::size_t i = 0; i < filter.taps.size(); ++i)
        centred[(i + size - filter.delay % size) % size] += filter.taps[i];
    std::vector<Complex> bins(size / 2 + 1);
    plan.process(centred, bins);
    return bins;
}

std::vector<Signal> correct_captures_with_kirkeby(std::span<const SignalView> captures, const KirkebyFilter& filter,
                                                  const std::function<void()>& on_each) {
    // At this size, nothing that wraps around reaches the samples that are kept.
    const auto size_for = [&](SignalView capture) {
        return next_power_of_two(filter.delay + std::max(filter.delay, capture.size()));
    };
    std::map<std::size_t, std::vector<Complex>> spectra;
    for (const SignalView capture : captures)
        if (const std::size_t size = size_for(capture); !spectra.contains(size))
            spectra[size] = kirkeby_filter_spectrum(filter, size);

    ScratchPool<ConvolutionScratch> scratch;
    return parallel_map(captures.size(), [&](std::size_t i) {
        const std::size_t size = size_for(captures[i]);
        Signal corrected =
            convolve_with_spectrum(captures[i], spectra.at(size), size, captures[i].size(), *scratch.take());
        if (on_each)
            on_each();
        return corrected;
    });
}

} // namespace korvel::dsp
