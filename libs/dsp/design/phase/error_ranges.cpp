#include "dsp/design/phase/error_ranges.h"

#include "base/numeric.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/units.h"

namespace korvel::dsp {

namespace {

constexpr double tolerated_error_deg = 15.0;
constexpr double merge_octaves = 1.0 / 3.0;
constexpr double narrowest_octaves = 1.0 / 12.0;

/// The bins of the requested band whose phase can be judged.
std::vector<std::size_t> judged_bins(const PhaseDesignContext& context) {
    const BinRange band = context.band(context.params.f_min);
    std::vector<std::size_t> bins;
    for (std::size_t k = band.first; k <= band.last; ++k) {
        if (context.mask[k] && context.freqs[k] > 0.0) {
            bins.push_back(k);
        }
    }
    return bins;
}

double group_delay_s(const PhaseDesignContext& context, std::span<const double> correction, std::size_t bin) {
    const std::size_t below = saturating_sub(bin, 1);
    const std::size_t above = std::min(bin + 1, correction.size() - 1);
    return std::abs(correction[above] - correction[below]) / (two_pi * (context.freqs[above] - context.freqs[below]));
}

} // namespace

std::vector<PhaseErrorRange> phase_error_ranges(const PhaseDesignContext& context, std::span<const double> correction,
                                                SignalView taps) {
    if (correction.size() < 3) {
        return {};
    }
    const std::vector<Complex> spectrum = rfft_padded(taps, context.fft_len);
    const double latency_s = static_cast<double>(taps.size() / 2) / context.sample_rate;
    const std::vector<std::size_t> bins = judged_bins(context);

    std::vector<PhaseErrorRange> ranges;
    for (const std::size_t k : bins) {
        const double freq_hz = context.freqs[k];
        const double error_rad = std::arg(spectrum[k]) + two_pi * freq_hz * latency_s - correction[k];
        const double error_deg = std::abs(std::remainder(error_rad, two_pi)) * degrees_per_radian;
        if (!(error_deg > tolerated_error_deg)) {
            continue;
        }
        const bool continues = !ranges.empty() && (ranges.back().f_end == context.freqs[k - 1] ||
                                                   ranges.back().f_end * std::exp2(merge_octaves) > freq_hz);
        PhaseErrorRange& range = continues ? ranges.back() : ranges.emplace_back(freq_hz);
        range.f_end = freq_hz;
        range.max_error_deg = std::max(range.max_error_deg, error_deg);
    }
    std::erase_if(ranges, [](const PhaseErrorRange& range) {
        return range.f_end < range.f_start * std::exp2(narrowest_octaves);
    });

    // The window spreads an error over about the reciprocal of the latency, so its cause may lie that far outside.
    const double reach_hz = 1.0 / latency_s;
    for (PhaseErrorRange& range : ranges) {
        for (const std::size_t k : bins) {
            if (context.freqs[k] >= range.f_start - reach_hz && context.freqs[k] <= range.f_end + reach_hz) {
                range.group_delay_s = max_of(range.group_delay_s, group_delay_s(context, correction, k));
            }
        }
    }
    return ranges;
}

} // namespace korvel::dsp
