#include "acoustics/splice/first_reflection.h"

#include "base/hash.h"
#include "dsp/signal/phase.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace korvel::acoustics {
namespace {

constexpr double silent_db = -240.0;
constexpr double deepest_event_db = -30.0;
constexpr double least_prominence_db = 6.0;
constexpr double known_event_tolerance_ms = 0.2;
constexpr double loud_decay_db = -15.0;
constexpr double probability_when_loud = 0.25;

std::size_t samples_of(double fs, double ms) {
    return static_cast<std::size_t>(std::round(fs * ms / 1000.0));
}

/// A second-order Butterworth high-pass at 1 kHz run forward and backward, from rest each way: no phase shift.
dsp::Signal zero_phase_high_pass(dsp::SignalView signal, double fs) {
    const double fc = std::min(0.45 * fs, 1000.0);
    const double w = 2.0 * std::numbers::pi * fc / fs;
    const double alpha = std::sin(w) / std::numbers::sqrt2;
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 + std::cos(w)) / 2.0 / a0;
    const double b1 = -(1.0 + std::cos(w)) / a0;
    const double a1 = -2.0 * std::cos(w) / a0;
    const double a2 = (1.0 - alpha) / a0;
    const auto pass = [&](dsp::Signal x) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& sample : x) {
            const double y = b0 * sample + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = sample;
            y2 = y1;
            y1 = y;
            sample = y;
        }
        return x;
    };
    dsp::Signal out = pass(dsp::Signal(signal.begin(), signal.end()));
    std::ranges::reverse(out);
    out = pass(std::move(out));
    std::ranges::reverse(out);
    return out;
}

/// The index of the largest value, the last of equals.
template <class Values, class Projection>
std::size_t last_largest(const Values& values, Projection projection) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < values.size(); ++i)
        if (projection(values[i]) >= projection(values[best]))
            best = i;
    return best;
}

struct Rows {
    std::vector<std::vector<double>> rows;
    double direct_ms = 0.0;
    bool first_used = false;
};

/// Each distinct capture's high-passed envelope in dB, aligned on its direct sound: 1 ms before it to 50 ms after.
Rows envelope_rows(std::span<const dsp::SignalView> captures, double fs) {
    const std::size_t before = samples_of(fs, 1.0);
    const std::size_t after = samples_of(fs, 50.0);
    const std::size_t back = samples_of(fs, 5.0);
    const std::size_t ahead = samples_of(fs, 60.0);
    Rows rows;
    std::set<std::uint64_t> seen;
    for (std::size_t c = 0; c < captures.size(); ++c) {
        const dsp::SignalView capture = captures[c];
        if (capture.empty() || !seen.insert(hash_samples(capture)).second)
            continue;
        const std::size_t peak = last_largest(capture, [](double x) { return std::abs(x); });
        const std::size_t start = peak > back ? peak - back : 0;
        const std::size_t end = std::min(peak + ahead, capture.size());
        // The stretch is a response with silence around it, not a period: its loud end must not wrap back over the
        // direct sound.
        const dsp::Signal envelope =
            dsp::response_envelope(zero_phase_high_pass(capture.subspan(start, end - start), fs));
        const std::size_t t = last_largest(envelope, [](double x) { return x; });
        if (!(envelope[t] > 0.0))
            continue;
        if (c == 0) {
            rows.first_used = true;
            rows.direct_ms = static_cast<double>(start + t) * 1000.0 / fs;
        }
        std::vector<double> row(before + after);
        for (std::size_t k = 0; k < row.size(); ++k) {
            const auto i = static_cast<std::ptrdiff_t>(t + k) - static_cast<std::ptrdiff_t>(before);
            row[k] = i >= 0 && i < static_cast<std::ptrdiff_t>(envelope.size())
                         ? 20.0 * std::log10(envelope[static_cast<std::size_t>(i)] / envelope[t] + 1e-12)
                         : silent_db;
        }
        rows.rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<double> slice(std::span<const double> values, std::size_t begin, std::size_t end) {
    return {values.begin() + static_cast<std::ptrdiff_t>(begin), values.begin() + static_cast<std::ptrdiff_t>(end)};
}

/// The probability of the calibration table at a score.
double calibrated(double z) {
    constexpr std::array<std::pair<double, double>, 12> knots{{{-6.3128, 0.0},
                                                               {-4.4156, 0.0263},
                                                               {-3.186, 0.053},
                                                               {-2.3305, 0.1053},
                                                               {-1.3676, 0.1258},
                                                               {-0.6149, 0.2303},
                                                               {0.2999, 0.6382},
                                                               {1.2015, 0.8845},
                                                               {1.8426, 0.8845},
                                                               {2.3901, 0.9007},
                                                               {2.9936, 0.9474},
                                                               {3.7486, 0.9539}}};
    if (z <= knots.front().first)
        return knots.front().second;
    if (z >= knots.back().first)
        return knots.back().second;
    const auto right = std::ranges::find_if(knots, [&](const auto& knot) { return knot.first >= z; });
    const auto left = right - 1;
    return left->second + (z - left->first) / (right->first - left->first) * (right->second - left->second);
}

} // namespace

double quantile(std::vector<double> values, double q) {
    if (values.empty())
        return 0.0;
    std::ranges::sort(values);
    const double r = static_cast<double>(values.size() - 1) * std::clamp(q, 0.0, 1.0);
    const auto low = static_cast<std::size_t>(std::floor(r));
    const auto high = static_cast<std::size_t>(std::ceil(r));
    return values[low] + (r - static_cast<double>(low)) * (values[high] - values[low]);
}

std::optional<FirstReflectionDetection> detect_first_reflection(std::span<const dsp::SignalView> captures, double fs,
                                                                std::span<const double> known_events_ms) {
    if (!(fs > 0.0) || captures.empty())
        return std::nullopt;
    const Rows rows = envelope_rows(captures, fs);
    if (!rows.first_used || rows.rows.empty())
        return std::nullopt;
    const std::size_t before = samples_of(fs, 1.0);
    const std::size_t length = before + samples_of(fs, 50.0);
    const std::size_t u = std::max<std::size_t>(samples_of(fs, 0.15), 1);
    const std::size_t gap = samples_of(fs, 0.4);
    const std::size_t s = std::max<std::size_t>(before, 1);

    std::vector<double> median(length);
    for (std::size_t k = 0; k < length; ++k) {
        std::vector<double> column;
        for (const auto& row : rows.rows)
            column.push_back(row[k]);
        median[k] = quantile(std::move(column), 0.5);
    }

    FirstReflectionDetection detection{.direct_ms = rows.direct_ms};
    for (std::size_t k = std::max(s, before + gap); k + u < length; ++k) {
        if (median[k] < deepest_event_db)
            continue;
        const auto around = slice(median, k - u, k + u + 1);
        if (median[k] < *std::ranges::max_element(around))
            continue;
        const double delay_ms = static_cast<double>(k - before) * 1000.0 / fs;
        if (std::ranges::any_of(known_events_ms,
                                [&](double t) { return std::abs(delay_ms - t) <= known_event_tolerance_ms; }))
            continue;
        const double prominence = median[k] - quantile(slice(median, k - s, k), 0.5);
        if (prominence < least_prominence_db)
            continue;

        const double n = static_cast<double>(rows.rows.size());
        const double agreeing = static_cast<double>(std::ranges::count_if(rows.rows, [&](const auto& row) {
            const auto neighbourhood = slice(row, k - u, k + u + 1);
            const double peak = *std::ranges::max_element(neighbourhood);
            return peak - quantile(slice(row, k - s, k), 0.5) >= least_prominence_db;
        }));
        const double a = agreeing / n;
        const auto decay = slice(median, before, std::max(before + 1, k - u));
        const double q50 = quantile(decay, 0.5);
        const double q90 = quantile(decay, 0.9);
        const double level = median[k];
        const double z = -0.6 * (std::log(std::max(delay_ms, 0.1)) - 1.0941) / 0.9715 +
                         0.044 * (std::log(std::max(n, 1.0)) - 1.1097) / 0.6238 + 2.3701 * (level + 13.6331) / 6.2948 -
                         1.2355 * (prominence - 13.1076) / 7.1936 + 0.779 * (a - 0.9124) / 0.1747 - 0.4913 +
                         (known_events_ms.empty() ? -0.0045448 : 0.0046552) - 2.1489 * (q50 + 22.5757) / 8.3261 -
                         0.6778 * (q90 + 15.323) / 8.3646;
        double probability = calibrated(z);
        // A driver whose own decay is still loud before the event (a woofer) cannot tell it from its ringing.
        if (q90 > loud_decay_db)
            probability = std::min(probability, probability_when_loud);
        detection.found = true;
        detection.delay_ms = delay_ms;
        detection.level_db = level;
        detection.prominence_db = prominence;
        detection.agreement = a;
        detection.probability = probability;
        return detection;
    }
    return detection;
}

std::array<double, 4> edge_diffraction_delays(const mesh::Vec3& source, const mesh::Vec3& microphone,
                                              const std::array<mesh::Vec3, 4>& corners, double direct_m) {
    constexpr double ratio = 0.6180339887498949;
    std::array<double, 4> delays{};
    for (std::size_t i = 0; i < 4; ++i) {
        const mesh::Vec3 a = corners[i];
        const mesh::Vec3 b = corners[(i + 1) % 4];
        const auto path = [&](double t) {
            const mesh::Vec3 p = a + (b - a) * t;
            return mesh::length(source - p) + mesh::length(p - microphone);
        };
        double lo = 0.0;
        double hi = 1.0;
        for (int step = 0; step < 60; ++step) {
            const double s1 = lo + ratio * (hi - lo);
            const double s2 = hi - ratio * (hi - lo);
            if (path(s1) >= path(s2))
                hi = s1;
            else
                lo = s2;
        }
        delays[i] = (path((lo + hi) / 2.0) - direct_m) / 343.0;
    }
    return delays;
}

} // namespace korvel::acoustics
