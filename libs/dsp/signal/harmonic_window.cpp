#include "dsp/signal/harmonic_window.h"

#include "base/numeric.h"
#include "dsp/signal/fade.h"
#include "dsp/signal/moving_average.h"
#include "dsp/signal/time_window.h"

namespace korvel::dsp {
namespace {

struct IndexRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

/// From the first sample that is not silent to the last; nothing when all are.
std::optional<IndexRange> significant_range(SignalView samples) {
    const auto significant = [](double sample) { return std::abs(sample) > std::numeric_limits<double>::epsilon(); };
    const auto first = std::ranges::find_if(samples, significant);
    if (first == samples.end())
        return std::nullopt;
    const auto last = std::find_if(samples.rbegin(), samples.rend(), significant);
    return IndexRange{static_cast<std::size_t>(first - samples.begin()),
                      static_cast<std::size_t>(samples.rend() - last)};
}

Signal copy_range(SignalView samples, IndexRange range) {
    return {samples.data() + range.begin, samples.data() + range.end};
}

std::size_t samples_in(double seconds, double fs, std::size_t at_least) {
    return std::max(round_to<std::size_t>(seconds * fs), at_least);
}

PrefixSums rectified_sums(SignalView segment) {
    Signal rectified(segment.size());
    std::ranges::transform(segment, rectified.begin(), absolute);
    return PrefixSums(rectified);
}

/// Finds where blocks of a segment lie at its noise floor.
struct NoiseFloorSearch {
    PrefixSums sums;
    std::size_t block = 0;
    double quiet_level = 0.0; ///< A block this low is quiet, however much lower the floor lies.

    /// From the first to the last of these block starts whose level is within a quarter of the lowest among them.
    std::optional<IndexRange> quiet_starts(IndexRange starts) const {
        const auto level_at = [&](std::size_t start) { return sums.mean(start, start + block); };
        double lowest = HUGE_VAL;
        for (std::size_t start = starts.begin; start < starts.end; ++start)
            lowest = std::min(lowest, level_at(start));
        const double threshold = max_of(1.25 * lowest, quiet_level);
        std::optional<IndexRange> quiet;
        for (std::size_t start = starts.begin; start < starts.end; ++start)
            if (level_at(start) <= threshold)
                quiet = IndexRange{quiet ? quiet->begin : start, start + 1};
        return quiet;
    }
};

void open_before_peak(std::span<double> gated, std::size_t peak, const NoiseFloorSearch& floor, double fs) {
    std::size_t length = samples_in(0.002, fs, 8);
    std::size_t start = 0;
    if (2 * floor.block < peak) {
        const auto quiet = floor.quiet_starts({0, peak - floor.block});
        start = quiet ? quiet->end - 1 : 0;
        length = std::min(length, peak - start);
    }
    std::ranges::fill(gated.first(start), 0.0);
    fade_in(gated.subspan(start), start > 0 ? length : std::min(length, gated.size() / 10));
}

void close_after_peak(std::span<double> gated, std::size_t peak, const NoiseFloorSearch& floor, double fs) {
    const std::size_t n = gated.size();
    const bool has_room = peak < n - floor.block;
    const std::size_t length = std::min(samples_in(0.01, fs, 16), has_room ? n / 10 : n / 2);
    const auto quiet = floor.quiet_starts({peak, n - floor.block});
    fade_to_silence(gated.subspan(std::min(quiet ? quiet->begin : n, n - length)), length);
}

} // namespace

Signal harmonic_auto_window(SignalView segment, std::size_t peak, double fs) {
    Signal gated(segment.begin(), segment.end());
    if (segment.size() < 10 || peak >= segment.size())
        return gated;
    const NoiseFloorSearch floor{.sums = rectified_sums(segment),
                                 .block = std::min(samples_in(0.005, fs, 4), segment.size() / 10),
                                 .quiet_level = 1e-4 * std::abs(segment[peak])};
    open_before_peak(gated, peak, floor, fs);
    close_after_peak(gated, peak, floor, fs);
    return gated;
}

Signal harmonic_manual_window(SignalView segment, std::size_t peak, const HarmonicWindow& window, double fs) {
    const double peak_ms = static_cast<double>(peak) * 1000.0 / fs;
    return apply_time_window(segment, window.smart, peak_ms + window.start_ms, peak_ms + window.stop_ms, fs);
}

Signal trim_near_zero_ends(SignalView samples) {
    return copy_range(samples, significant_range(samples).value_or(IndexRange{0, samples.size()}));
}

std::size_t first_significant_index(SignalView samples) {
    return significant_range(samples).value_or(IndexRange{}).begin;
}

WindowContext window_context_slice(SignalView gated, SignalView raw, std::size_t peak, std::size_t margin) {
    const IndexRange open = significant_range(gated).value_or(IndexRange{peak, peak + 1});
    const std::size_t begin = std::min(saturating_sub(open.begin, margin), raw.size());
    const std::size_t end = std::clamp(saturating_add(open.end, margin), begin, raw.size());
    return {copy_range(raw, {begin, end}), static_cast<double>(peak) - static_cast<double>(begin)};
}

} // namespace korvel::dsp
