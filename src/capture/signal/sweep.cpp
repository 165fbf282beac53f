#include "capture/signal/sweep.h"

#include "base/language.h"
#include "base/log.h"
#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/signal/fade.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/units.h"

#include <utility>

namespace korvel::capture {
namespace {

using dsp::Signal;

/// About 1/48 octave: the least room that a fade-out gets below half the sample rate.
constexpr double top_fade_ratio = 1.0145;
constexpr double lowest_high_pass_hz = 10.0;

/// The sweep at one sample, before any shaping.
struct SweepPoint {
    double freq_hz;
    double value;
};

SweepPoint sweep_at(const SweepPlan& plan, std::size_t index) {
    const double growth = std::exp(plan.growth_rate * static_cast<double>(index) / plan.sample_rate);
    return {plan.f1_sweep * growth, std::sin(dsp::two_pi * plan.f1_sweep / plan.growth_rate * (growth - 1.0))};
}

/// The sweep's fade-in, and a fade-out between two frequencies, both raised cosines over the logarithm of frequency.
double envelope(const SweepPlan& plan, double freq_hz, double fade_out_hz, double silent_hz) {
    const auto fall = [&](double from_hz, double to_hz) {
        return dsp::half_cosine_fall(std::log2(freq_hz / from_hz) / std::log2(to_hz / from_hz));
    };
    if (freq_hz < plan.f1_sweep || freq_hz >= silent_hz)
        return 0.0;
    if (freq_hz < plan.fade_in_end_freq)
        return 1.0 - fall(plan.f1_sweep, plan.fade_in_end_freq);
    return freq_hz <= fade_out_hz ? 1.0 : fall(fade_out_hz, silent_hz);
}

/// The inverse runs on to half the sample rate, so that harmonics above the sweep's end are kept.
double inverse_envelope(const SweepPlan& plan, double freq_hz) {
    const double nyquist_hz = plan.sample_rate / 2.0;
    return envelope(plan, freq_hz, nyquist_hz / top_fade_ratio, nyquist_hz);
}

/// The gain as it is played: the fades, and a fourth-order Butterworth high-pass that protects the driver.
double sweep_envelope(const SweepPlan& plan, double freq_hz) {
    const double window = envelope(plan, freq_hz, plan.f2, plan.f2_sweep);
    const double corner_hz = plan.fade_in_end_freq;
    return corner_hz < lowest_high_pass_hz ? window : window / std::sqrt(1.0 + std::pow(corner_hz / freq_hz, 8));
}

/// Index of the sweep's first crest; 0 if it has none. Each sample is worked out once, as the window moves on.
std::size_t first_maximum(const SweepPlan& plan) {
    const auto magnitude = [&](std::size_t index) { return std::abs(sweep_at(plan, index).value); };
    double before = magnitude(0);
    double here = magnitude(1);
    for (std::size_t k = 1; k + 1 < plan.sweep_length; ++k) {
        const double after = magnitude(k + 1);
        if (here > after && here > before)
            return k;
        before = std::exchange(here, after);
    }
    return 0;
}

/// The fade-in has to cover the first crest, or the sweep would begin with a thump.
double fade_in_end_freq(const SweepPlan& plan) {
    const std::size_t crest = first_maximum(plan);
    const auto end =
        saturate_cast<std::size_t>(std::log(plan.f1 / plan.f1_sweep) / plan.growth_rate * plan.sample_rate);
    if (crest <= end) {
        log::debug(
            "[IRCapture::generate_sweep] Fade-in covers first maximum (ends at sample {}, first max at {}). Full "
            "windowing enabled.",
            end, crest);
        return plan.f1;
    }
    log::warn(
        "[IRCapture::generate_sweep] Fade-in would end at sample {}, before the first maximum at {}: extending it", end,
        crest);
    return sweep_at(plan, crest).freq_hz;
}

/// Writes `sample(k)` at each index k of `signal`, shared out over the pool.
template <class Sample>
void write_samples(std::span<double> signal, Sample sample) {
    parallel_for_ranges(signal.size(), 16384, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            signal[k] = sample(k);
    });
}

template <class Sample>
Signal generate(std::size_t length, Sample sample) {
    Signal signal(length);
    write_samples(signal, sample);
    return signal;
}

/// The magnitude of one bin of an `n`-point transform, for far less than the whole transform.
double magnitude_at_bin(dsp::SignalView signal, std::size_t bin, std::size_t n) {
    const dsp::Complex step = std::polar(1.0, -dsp::two_pi * static_cast<double>(bin) / static_cast<double>(n));
    dsp::Complex sum;
    dsp::Complex turn = 1.0;
    for (const double sample : signal) {
        sum += sample * turn;
        turn = dsp::multiply(turn, step);
    }
    return std::abs(sum);
}

/// Scales the inverse so that, with the sweep at unit amplitude, it has a gain of 1 in the middle of the band.
void normalize_inverse(const SweepPlan& plan, dsp::SignalView reference_sweep, Signal& inverse) {
    const std::size_t n = next_power_of_two(reference_sweep.size() + inverse.size() - 1);
    const double freq_hz = std::min(plan.f2, std::max(std::sqrt(plan.f1 * plan.f2), 300.0));
    const double position = freq_hz * static_cast<double>(n) / plan.sample_rate;
    const auto gain_at = [&](double whole_position) {
        const auto bin = clamp_to(saturate_cast<std::size_t>(whole_position), 1, saturating_sub(n / 2, 1));
        return magnitude_at_bin(reference_sweep, bin, n) * magnitude_at_bin(inverse, bin, n);
    };
    const double gain =
        std::lerp(gain_at(std::floor(position)), gain_at(std::ceil(position)), position - std::floor(position));
    if (gain > 1e-10) {
        dsp::scale(inverse, 1.0 / gain);
        log::debug("[IRCapture::generate_inverse_sweep] Spectral normalization: avg_magnitude={:.6}, scale={:.6} "
                   "(passband: {:.1}-{:.0} Hz)",
                   gain, 1.0 / gain, plan.f1, plan.f2);
    } else {
        log::warn("[IRCapture::generate_inverse_sweep] Average magnitude too small ({:.2e}), skipping normalization",
                  gain);
    }
}

} // namespace

double SweepPlan::harmonic_lead_s(int harmonic) const {
    return std::log(harmonic) / growth_rate;
}

Text too_long_text() {
    return {"This measurement needs too much memory. Shorten the sweep, or use fewer averages.",
            "Cette mesure demande trop de mémoire. Raccourcissez le balayage, ou réduisez le nombre de moyennes."};
}

double highest_sweep_end_hz(double sample_rate) {
    return sample_rate / 2.0 / top_fade_ratio;
}

double played_sweep_end_hz(const project::SweepParameters& params, double sample_rate) {
    const double highest_hz = highest_sweep_end_hz(sample_rate);
    return params.end_freq > 0.0 ? clamp_to(params.end_freq, std::numbers::sqrt2 * params.start_freq, highest_hz)
                                 : highest_hz;
}

Result<SweepPlan> plan_sweep(const project::SweepParameters& params, double sample_rate) {
    const double nyquist_hz = sample_rate / 2.0;
    const double highest_hz = highest_sweep_end_hz(sample_rate);
    SweepPlan plan{
        .params = params, .sample_rate = sample_rate, .f1_sweep = params.start_freq / 4.0, .f1 = params.start_freq};
    plan.f2 = played_sweep_end_hz(params, sample_rate);
    plan.f2_sweep = std::min(2.0 * plan.f2, nyquist_hz);
    plan.growth_rate = std::log(plan.f2_sweep / plan.f1_sweep) / params.duration_seconds;
    if (!(params.duration_seconds > 0.0 && plan.growth_rate > 0.0 && std::isfinite(plan.growth_rate)))
        return fail(
            trf("A sweep of {:?} s from {:?} Hz cannot be played. Give it a positive duration, and a start "
                "frequency between 0 and {:.0} Hz.",
                "Un balayage de {:?} s à partir de {:?} Hz ne peut pas être joué. Donnez-lui une durée positive "
                "et une fréquence de début entre 0 et {:.0} Hz.",
                params.duration_seconds, params.start_freq, highest_hz));

    const double length = std::trunc(sample_rate * params.duration_seconds) + 1.0;
    const double extension = std::ceil(std::log(nyquist_hz / plan.f2_sweep) / plan.growth_rate * sample_rate);
    if (length + extension > most_samples)
        return fail(tr(too_long_text()));
    plan.sweep_length = static_cast<std::size_t>(length);
    plan.inverse_length = static_cast<std::size_t>(length + extension);
    plan.fade_in_end_freq = fade_in_end_freq(plan);
    log::info(
        "[IRCapture::generate_sweep] Frequency range: f1={:.3} Hz, f2={:.0} Hz, f1_sweep={:.3} Hz, f2_sweep={:.0} Hz",
        plan.f1, plan.f2, plan.f1_sweep, plan.f2_sweep);
    return plan;
}

SweepSet make_sweep_set(const SweepPlan& plan) {
    Signal sweep = generate(plan.sweep_length, [&](std::size_t k) {
        const SweepPoint point = sweep_at(plan, k);
        return point.value * sweep_envelope(plan, point.freq_hz);
    });
    // Reversed in time, and falling by 6 dB per octave to make up for the time that the sweep spends on low notes.
    Signal inverse = generate(plan.inverse_length, [&](std::size_t k) {
        const SweepPoint point = sweep_at(plan, plan.inverse_length - 1 - k);
        const double slope = std::exp(-plan.growth_rate * static_cast<double>(k) / plan.sample_rate);
        return slope * inverse_envelope(plan, point.freq_hz) * point.value;
    });
    normalize_inverse(plan, sweep, inverse);
    dsp::scale(sweep, dsp::db_to_amplitude(plan.params.level_db));
    return {plan, std::move(sweep), std::move(inverse)};
}

namespace {

/// The silence before the regenerated sweep, and the transform that it is made in.
std::size_t display_lead_in(const SweepPlan& plan) {
    return saturate_cast<std::size_t>(std::min(4.0 / plan.f1_sweep, 4.0) * plan.sample_rate);
}

std::size_t display_transform_length(const SweepPlan& plan) {
    return next_power_of_two(2 * display_lead_in(plan) + plan.inverse_length);
}

} // namespace

DisplaySweepLayout display_sweep_layout(const SweepPlan& plan) {
    const std::size_t lead_in = display_lead_in(plan);
    const auto tail = saturate_cast<std::size_t>(0.05 * plan.sample_rate);
    return {lead_in, std::min(lead_in + plan.inverse_length + tail, display_transform_length(plan))};
}

RegeneratedSweep regenerate_sweep_for_display(const SweepPlan& plan, RegeneratedSweep reused) {
    constexpr double regularisation = 0.01;
    const std::size_t lead_in = display_lead_in(plan);
    const std::size_t n = display_transform_length(plan);
    const std::size_t length = display_sweep_layout(plan).length;

    // The sweep is laid out over the whole transform, so that no padded copy of it is needed. Every sample is written
    // by the threads that generate them: no single thread clears the megabytes first. A reused buffer too short for
    // the transform is dropped rather than copied into a longer one.
    const std::size_t sweep_end = lead_in + plan.inverse_length;
    dsp::SignalBuffer samples = std::move(reused.samples);
    if (samples.capacity() < n)
        samples = {};
    samples.resize(n);
    write_samples(samples, [&](std::size_t k) {
        if (k < lead_in || k >= sweep_end)
            return 0.0;
        const SweepPoint point = sweep_at(plan, k - lead_in);
        return point.value * inverse_envelope(plan, point.freq_hz);
    });
    // Reused bins are all overwritten by the transform; fresh ones are cleared by one thread, so they are a last
    // resort.
    std::vector<dsp::Complex> bins = std::move(reused.spectrum);
    if (bins.capacity() < n / 2 + 1)
        bins = {};
    bins.resize(n / 2 + 1);
    dsp::rfft_padded(samples, n, bins);
    // The inverse transform's 1 / n goes in with the gain: a power of two, it leaves every sample as it was.
    const double inverse_n = 1.0 / static_cast<double>(n);
    parallel_for_ranges(bins.size(), 16384, [&](std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j) {
            const double gain =
                inverse_envelope(plan, static_cast<double>(j) * plan.sample_rate / static_cast<double>(n));
            bins[j] *= (1.0 + regularisation) / (gain * gain + regularisation) * inverse_n;
        }
    });
    // The faded sweep is done with once transformed: the regenerated one is written over it, in pages already
    // touched, without a second long buffer to clear.
    dsp::cached_real_inverse_fft_plan(n).process(bins, samples);
    // Cut to its length, it is transformed again where it lies, into the bins that the inverse transform used up: the
    // spectrum that convolving with it takes, with no padded copy.
    parallel_for_ranges(n - length, 65536, [&](std::size_t begin, std::size_t end) {
        std::fill(samples.begin() + static_cast<std::ptrdiff_t>(length + begin),
                  samples.begin() + static_cast<std::ptrdiff_t>(length + end), 0.0);
    });
    dsp::cached_real_fft_plan(n).process(samples, bins);
    samples.resize(length);
    return {std::move(samples), lead_in, std::move(bins), n};
}

} // namespace korvel::capture
