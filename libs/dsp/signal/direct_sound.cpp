#include "dsp/signal/direct_sound.h"

#include "base/numeric.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace korvel::dsp {
namespace {

/// The direct sound lies within 20 dB of the peak.
constexpr double peak_share = 0.1;
/// A rise is significant when it stands this far (6 dB) beyond all that the background reached ahead of it.
constexpr double significant_rise = 2.0;
/// A background holds its level: the first and last quarters of the lead differ by less than this (12 dB) in RMS,
/// either its samples or their distances from its course (a hum's swing about its course follows its phase), where a
/// slow direct sound's own rise or a filter's ringing ahead of it grows across both.
constexpr double steady_ratio = 4.0;
/// A background's course at each sample is the mean of the samples this long before it: its DC, and the slow swing
/// of a rumble under the response's lowest frequencies. Twice that is the least lead it is measured over.
constexpr double course_s = 0.0005;
constexpr std::size_t least_course_samples = 4;
/// A file that starts within the least lead of its 20 dB line starts with its direct sound where a sample of that
/// lead stands this many times its RMS from its mean, as a transient does and no background's samples do (a Gaussian
/// noise's reach 4 standard deviations once in 16,000).
constexpr double lone_crest = 4.0;
/// The longest a direct sound takes to rise over a background by its level: a subwoofer's few milliseconds to its
/// peak, well within it. A steady background's crests do not double within it.
constexpr double rise_s = 0.020;
/// A background is told by its level over a lead this long at least: a few periods of a rumble's slowest swing.
constexpr double least_level_lead_s = 0.1;
/// An arrival reaches its top within this long of its start.
constexpr double arrival_to_top_s = 0.005;

/// How far each sample from `window` on lies from the mean of the `window` samples before it (0 before), and the
/// first of the farthest: the strongest transient.
struct DistancesFromCourse {
    std::vector<double> distance;
    std::size_t first_farthest = 0;
};

/// The search for the farthest runs beside the running mean, whose chain of sums leaves the processor the room for it.
DistancesFromCourse distances_from_course(SignalView ir, std::size_t window) {
    DistancesFromCourse found{.distance = std::vector<double>(ir.size(), 0.0)};
    const double share = 1.0 / static_cast<double>(window);
    double sum = 0.0;
    double farthest = 0.0;
    for (std::size_t i = 0; i < ir.size(); ++i) {
        if (i >= window) {
            const double distance = std::abs(ir[i] - sum * share);
            found.distance[i] = distance;
            if (distance > farthest) {
                farthest = distance;
                found.first_farthest = i;
            }
            sum -= ir[i - window];
        }
        sum += ir[i];
    }
    return found;
}

double mean_of(std::span<const double> values) {
    double sum = 0.0;
    for (const double value : values)
        sum += value;
    return sum / static_cast<double>(values.size());
}

/// Whether the first and last quarters of `values` lie within `steady_ratio` of each other in RMS about the mean of
/// all of them.
bool holds_its_level(std::span<const double> values) {
    const double mean = mean_of(values);
    const std::size_t quarter = std::max<std::size_t>(values.size() / 4, 1);
    const auto rms = [&](std::span<const double> part) {
        double sum = 0.0;
        for (const double value : part)
            sum += (value - mean) * (value - mean);
        return std::sqrt(sum / static_cast<double>(part.size()));
    };
    const double first = rms(values.first(quarter));
    const double last = rms(values.last(quarter));
    return first * steady_ratio >= last && last * steady_ratio >= first;
}

/// Whether a lead holds a transient, as a direct sound that starts the file does: a sample that stands alone over
/// the others.
bool holds_a_transient(SignalView lead) {
    const double mean = mean_of(lead);
    double spread = 0.0;
    double reach = 0.0;
    for (const double sample : lead) {
        spread += (sample - mean) * (sample - mean);
        reach = std::max(reach, std::abs(sample - mean));
    }
    return reach > lone_crest * std::sqrt(spread / static_cast<double>(lead.size()));
}

/// The first sample after `first_within` and up to `last` whose distance from the background's course reaches `line`
/// and twice the most that any sample of the lead before it reached: nothing where none does, or where that lead is
/// no steady background.
std::optional<std::size_t> rise_over_background(SignalView ir, std::span<const double> distance, std::size_t window,
                                                std::size_t first_within, std::size_t last, double line) {
    double reach = 0.0;
    for (std::size_t i = window; i <= last; ++i) {
        if (i >= 2 * window && distance[i] >= std::max(line, significant_rise * reach)) {
            if (i <= first_within)
                return std::nullopt;
            if (!holds_its_level(ir.first(i)) && !holds_its_level(distance.subspan(window, i - window)))
                return std::nullopt;
            return i;
        }
        reach = std::max(reach, distance[i]);
    }
    return std::nullopt;
}

/// The first sample after `first_within` within `line` that stands twice as far from zero as any sample of the lead
/// up to `rise_s` before it, where that lead lasts `least_level_lead_s` or more, holds its level and came within 6 dB
/// of the line: a direct sound too slow to stand out from a rumble's course, a subwoofer's, rises over it by its level;
/// its start is where it last stood within the lead's crests. Nothing where none does.
std::optional<std::size_t> rise_in_level(SignalView ir, double fs, std::size_t first_within, double line) {
    const auto lag = static_cast<std::size_t>(std::ceil(rise_s * fs));
    const auto least_lead = static_cast<std::size_t>(std::ceil(least_level_lead_s * fs));
    double reach = 0.0;
    for (std::size_t i = 0; i + lag < ir.size(); ++i) {
        reach = std::max(reach, std::abs(ir[i]));
        const std::size_t at = i + lag;
        if (i + 1 >= least_lead && std::abs(ir[at]) >= std::max(line, significant_rise * reach)) {
            if (at <= first_within || significant_rise * reach < line || !holds_its_level(ir.first(i + 1)))
                return std::nullopt;
            // Its rise begins where it last stood within the background's crests.
            std::size_t start = at;
            while (start > i + 1 && std::abs(ir[start - 1]) > reach)
                --start;
            return start;
        }
    }
    return std::nullopt;
}

} // namespace

std::size_t direct_sound_onset(SignalView ir, double fs) {
    const std::optional<std::size_t> peak_at = first_argmax(ir, absolute);
    if (!peak_at || ir[*peak_at] == 0.0)
        return 0;
    const double line = peak_share * std::abs(ir[*peak_at]);
    const auto within = std::ranges::find_if(ir, [&](double sample) { return std::abs(sample) >= line; });
    const auto first_within = static_cast<std::size_t>(within - ir.begin());
    const std::size_t window = std::max(round_to<std::size_t>(course_s * fs), least_course_samples);
    const std::size_t least_lead = 2 * window;
    // A lead whose every sample stays twice as far under the line holds no background that could reach it.
    if (first_within >= least_lead && std::ranges::all_of(ir.first(first_within), [&](double sample) {
            return significant_rise * std::abs(sample) < line;
        }))
        return first_within;
    // A background's crest may be the largest sample, before the direct sound as well as after it: the rise is looked
    // for up to the strongest transient too.
    const auto [distance, transient_at] = distances_from_course(ir, window);
    const std::size_t last = std::max(*peak_at, transient_at);
    if (least_lead >= last)
        return first_within;
    if (first_within < least_lead && holds_a_transient(ir.first(least_lead)))
        return first_within;
    if (const std::optional<std::size_t> rise = rise_over_background(ir, distance, window, first_within, last, line))
        return *rise;
    return rise_in_level(ir, fs, first_within, line).value_or(first_within);
}

std::size_t direct_sound_peak(SignalView ir, double fs) {
    const std::size_t onset = direct_sound_onset(ir, fs);
    const std::size_t end =
        std::min(ir.size(), onset + std::max<std::size_t>(round_to<std::size_t>(arrival_to_top_s * fs), 1));
    std::size_t peak = onset;
    for (std::size_t i = onset; i < end; ++i)
        if (std::abs(ir[i]) >= std::abs(ir[peak]))
            peak = i;
    return peak;
}

} // namespace korvel::dsp
