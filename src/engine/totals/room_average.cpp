#include "engine/totals/room_average.h"

#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/signal/direct_sound.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/levels.h"
#include "engine/totals/shared_excess_phase.h"

#include <algorithm>

namespace korvel::engine {
namespace {

/// The positions are added up in this many fixed groups, so that the sum does not depend on the threads.
constexpr std::size_t summing_lanes = 8;

std::size_t longest(std::span<const dsp::SignalView> irs) {
    std::size_t length = 0;
    for (const dsp::SignalView ir : irs)
        length = std::max(length, ir.size());
    return length;
}

/// The root of the mean power in each bin of an `n`-point transform.
std::vector<double> rms_spectrum(std::span<const dsp::SignalView> irs, std::size_t n) {
    const auto lanes = parallel_map(std::min(irs.size(), summing_lanes), [&](std::size_t lane) {
        std::vector<double> power(n / 2 + 1);
        for (std::size_t i = lane; i < irs.size(); i += summing_lanes) {
            const std::vector<dsp::Complex> bins = dsp::rfft_padded(irs[i], n);
            for (std::size_t k = 0; k < power.size(); ++k)
                power[k] += bins[k].real() * bins[k].real() + bins[k].imag() * bins[k].imag();
        }
        return power;
    });
    std::vector<double> rms(n / 2 + 1);
    for (std::size_t k = 0; k < rms.size(); ++k) {
        for (const std::vector<double>& power : lanes)
            rms[k] += power[k];
        rms[k] = std::sqrt(rms[k] / static_cast<double>(irs.size()));
    }
    return rms;
}

/// The minimum-phase power average over a transform twice as long as the responses, and where it belongs in time.
struct PowerAverageResponse {
    dsp::Signal minimum_phase;
    std::size_t length = 0; ///< Of the longest response.
    std::size_t shift = 0;  ///< Brings its peak to the earliest of the responses' direct sounds' tops.
};

PowerAverageResponse power_average(std::span<const dsp::SignalView> irs, double fs) {
    const std::size_t length = longest(irs);
    const std::size_t n = 2 * next_power_of_two(length);
    dsp::Signal minimum_phase = floored_minimum_phase(rms_spectrum(irs, n), n);
    const std::vector<std::size_t> peaks =
        parallel_map(irs.size(), [&](std::size_t i) { return dsp::direct_sound_peak(irs[i], fs); });
    const std::size_t shift = saturating_sub(std::ranges::min(peaks), dsp::first_peak_index(minimum_phase));
    return {std::move(minimum_phase), length, shift};
}

dsp::Signal only_response(std::span<const dsp::SignalView> irs) {
    return irs.empty() ? dsp::Signal() : dsp::Signal(irs[0].begin(), irs[0].end());
}

/// The spectrum of a causal all-pass that follows `phase_rad` after a delay of `shift` samples.
/// What the phase would ring before time zero is cut, and the ripple that the cut leaves is divided out at minimum
/// phase, so the magnitude stays flat however little room the delay leaves.
std::vector<dsp::Complex> causal_allpass(std::span<const double> phase_rad, std::size_t n, std::size_t shift) {
    std::vector<dsp::Complex> bins(phase_rad.size());
    std::ranges::transform(phase_rad, bins.begin(), [](double phase) { return std::polar(1.0, phase); });
    dsp::delay_bins(bins, n, static_cast<double>(shift));
    dsp::Signal impulse = dsp::irfft(std::move(bins), n);
    impulse.resize(n / 2);

    bins = dsp::rfft_padded(impulse, n);
    remove_minimum_phase(bins, n);
    for (dsp::Complex& bin : bins) {
        const double magnitude = dsp::bin_magnitude(bin);
        bin = magnitude > 0.0 ? bin / magnitude : 1.0;
    }
    return bins;
}

} // namespace

dsp::Signal average_room_power(std::span<const dsp::SignalView> irs, double fs) {
    if (irs.size() < 2 || longest(irs) == 0)
        return only_response(irs);
    const PowerAverageResponse average = power_average(irs, fs);
    dsp::Signal placed(average.length);
    std::copy_n(average.minimum_phase.begin(), average.length - average.shift, placed.data() + average.shift);
    return placed;
}

dsp::Signal room_shared_phase_average(std::span<const dsp::SignalView> irs, double fs) {
    if (irs.size() < 2 || longest(irs) == 0)
        return only_response(irs);
    const PowerAverageResponse average = power_average(irs, fs);
    const std::size_t n = average.minimum_phase.size();
    const std::vector<dsp::Complex> allpass = causal_allpass(shared_excess_phase(irs, fs, n), n, average.shift);

    std::vector<dsp::Complex> bins = dsp::rfft_padded(average.minimum_phase, n);
    std::ranges::transform(bins, allpass, bins.begin(), dsp::multiply);
    dsp::Signal response = dsp::irfft(std::move(bins), n);
    response.resize(average.length);
    return response;
}

} // namespace korvel::engine
