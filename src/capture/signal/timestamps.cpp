#include "capture/signal/timestamps.h"

#include "base/log.h"
#include "base/numeric.h"
#include "dsp/signal/statistics.h"

namespace korvel::capture {
namespace {

constexpr std::size_t fewest_pairs = 10;
constexpr double most_jitter_ms = 10.0;
constexpr double rate_tolerance_pct = 3.0;

/// How much later each input buffer's first frame was captured than the same frame of the output was played, in
/// seconds. The callbacks' own instants would not do: an output is called ahead of playing by as much as its device
/// holds, which its recording makes up for by itself. Distances beyond 1 s are left out, and so no correction exceeds
/// that.
std::vector<double> frame_distances_s(Timestamps input, Timestamps output) {
    const std::size_t pairs = std::min(input.size(), output.size());
    std::vector<double> distances;
    for (std::size_t k = 0; k < pairs; ++k)
        if (const double distance = to_seconds(input[k].device - output[k].device); std::abs(distance) <= 1.0)
            distances.push_back(distance);
    if (distances.size() < pairs)
        log::warn("[IRCapture] WARNING: Rejected {} invalid timestamps with unreasonable differences",
                  pairs - distances.size());
    return distances;
}

/// Whether the recording now stands where the correction puts it.
bool shift(dsp::Signal& recording, std::int32_t correction) {
    if (correction == 0) {
        log::warn("[IRCapture] Timestamp difference too small ({} samples) to warrant realignment", correction);
    } else if (correction > 0) {
        recording.insert(recording.begin(), static_cast<std::size_t>(correction), 0.0);
        log::debug("[IRCapture] Applied realignment: added {} zero samples to compensate for input delay", correction);
    } else if (-correction < std::ssize(recording)) {
        recording.erase(recording.begin(), recording.begin() - correction);
        log::debug("[IRCapture] Applied realignment: removed {} early samples to align with playback", -correction);
    } else {
        log::warn("[IRCapture] WARNING: Realignment would remove entire recording, skipping");
        return false;
    }
    return true;
}

} // namespace

std::optional<TimestampAlignment> realign_from_timestamps(dsp::Signal& recording, Timestamps input, Timestamps output,
                                                          std::uint32_t sample_rate) {
    log::info("[IRCapture] Analyzing timestamps: {} input, {} output", input.size(), output.size());
    std::vector<double> distances = frame_distances_s(input, output);
    if (distances.size() < fewest_pairs) {
        log::warn("[IRCapture] Too few valid timestamp pairs ({}) after filtering, skipping realignment",
                  distances.size());
        return std::nullopt;
    }

    const double middle_s = dsp::median(distances);
    const auto to_samples = [&](double seconds) { return round_to<std::int32_t>(seconds * sample_rate); };
    std::vector<double> deviations(distances.size());
    std::ranges::transform(distances, deviations.begin(),
                           [&](double distance) { return std::abs(distance - middle_s); });
    TimestampAlignment alignment{1000.0 * dsp::sigma_per_median_deviation * dsp::median(deviations),
                                 to_samples(middle_s)};
    log::info("[IRCapture] Timestamp analysis: median={}ms ({} samples), MAD-based_std_dev={}ms, valid_pairs={}",
              1000.0 * middle_s, alignment.correction_samples, alignment.jitter_ms, distances.size());
    log::info("[IRCapture] Physical interpretation: input capture is {:.3}ms {} output playback",
              1000.0 * std::abs(middle_s), alignment.correction_samples > 0 ? "ahead of" : "behind");
    log::info("[IRCapture] 🎯 Raw timestamp differences (first 5):");
    for (std::size_t k = 0; k < std::min<std::size_t>(5, distances.size()); ++k)
        log::info("[IRCapture] 🎯   #{}: {}ms ({} samples)", k, 1000.0 * distances[k], to_samples(distances[k]));
    log::info("[IRCapture] 🎯 Filter criteria:");
    log::info("[IRCapture] 🎯   std_dev: {}ms (max allowed: {:.3}ms)", alignment.jitter_ms, notable_jitter_ms);
    log::info("[IRCapture] 🎯   correction: {} samples", std::abs(alignment.correction_samples));

    if (alignment.jitter_ms > notable_jitter_ms)
        log::warn(
            "[IRCapture] ⚠️  WARNING: Very high timestamp jitter ({:.1}ms std_dev), but continuing with median "
            "correction",
            alignment.jitter_ms);
    if (alignment.jitter_ms > most_jitter_ms) {
        log::warn("[IRCapture] WARNING: High timestamp jitter (std_dev={:.3}ms), skipping", alignment.jitter_ms);
        alignment.applied = false;
        return alignment;
    }
    alignment.applied = shift(recording, alignment.correction_samples);
    return alignment;
}

void check_sample_rate_from_timestamps(Timestamps timestamps, std::size_t frames, std::uint32_t nominal_rate) {
    const double span_s = timestamps.empty() ? 0.0 : to_seconds(timestamps.back().device - timestamps.front().device);
    if (frames == 0 || span_s < 0.05)
        return;
    const double measured = static_cast<double>(frames) / span_s;
    const double deviation_pct = 100.0 * (measured - nominal_rate) / nominal_rate;
    if (std::abs(deviation_pct) > rate_tolerance_pct)
        log::warn(
            "[IRCapture::capture_thread] SAMPLE RATE MISMATCH DETECTED: hardware timestamps imply ~{:.0}Hz over "
            "{:.2}s ({} frames), but capture was negotiated at {}Hz ({:+.1}% deviation). The physical clock may not "
            "have relocked to the requested rate.",
            measured, span_s, frames, nominal_rate, deviation_pct);
    else
        log::debug(
            "[IRCapture::capture_thread] Sample rate sanity check OK: measured ~{:.0}Hz vs nominal {}Hz ({:+.1}% "
            "deviation) over {:.2}s",
            measured, nominal_rate, deviation_pct, span_s);
}

} // namespace korvel::capture
