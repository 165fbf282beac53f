#include "acoustics/room/decay.h"

#include "base/numeric.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace korvel::acoustics {
namespace {

constexpr double first_interval_s = 0.01;
constexpr double intervals_per_10_db = 5.0;
constexpr int max_iterations = 5;
constexpr double clarity_from_hz = 125.0;
constexpr double clarity_range_db = 20.0;
/// Below this product of bandwidth and decay time, the band filter's ringing may lengthen a decay (Jacobsen and
/// Rindel give 4 for time-reversed filtering).
constexpr double least_bandwidth_time = 4.0;
const double nepers_per_db = std::numbers::ln10 / 10.0;

/// Mean levels of consecutive intervals, each placed at its middle.
struct Envelope {
    std::vector<double> level_db;
    std::size_t interval = 1;

    double time_of(std::size_t block) const {
        return (static_cast<double>(block) + 0.5) * static_cast<double>(interval);
    }
};

Envelope envelope(std::span<const double> energy, std::size_t interval) {
    Envelope out{{}, std::max<std::size_t>(interval, 1)};
    for (std::size_t start = 0; start + out.interval <= energy.size(); start += out.interval) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + out.interval; ++i)
            sum += energy[i];
        out.level_db.push_back(dsp::power_to_db(std::max(sum / static_cast<double>(out.interval), 1e-300)));
    }
    return out;
}

double mean_from(std::span<const double> energy, std::size_t start) {
    start = std::min(start, energy.size() - 1);
    double sum = 0.0;
    for (std::size_t i = start; i < energy.size(); ++i)
        sum += energy[i];
    return sum / static_cast<double>(energy.size() - start);
}

/// A line through points, by least squares.
struct Line {
    double slope = 0.0;
    double intercept = 0.0;

    double at(double x) const { return intercept + slope * x; }
};

template <class Point>
std::optional<Line> fit_line(std::size_t first, std::size_t last, Point point) {
    if (last <= first)
        return std::nullopt;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    const double count = static_cast<double>(last - first + 1);
    for (std::size_t i = first; i <= last; ++i) {
        const auto [x, y] = point(i);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double denominator = count * sxx - sx * sx;
    if (!(denominator > 0.0))
        return std::nullopt;
    const double slope = (count * sxy - sx * sy) / denominator;
    return Line{slope, (sy - slope * sx) / count};
}

/// The line through the envelope from its first block at or under `from_db` to its last before `to_db`, after the
/// peak.
std::optional<Line> envelope_line(const Envelope& env, std::size_t peak, double from_db, double to_db) {
    std::size_t first = peak;
    while (first < env.level_db.size() && env.level_db[first] > from_db)
        ++first;
    std::size_t last = first;
    while (last + 1 < env.level_db.size() && env.level_db[last + 1] > to_db)
        ++last;
    return fit_line(first, last, [&](std::size_t i) { return std::pair(env.time_of(i), env.level_db[i]); });
}

std::size_t crossing_of(const Line& line, double noise_db, std::size_t length) {
    const double crossing = (noise_db - line.intercept) / line.slope;
    return crossing > 0.0 ? std::min(static_cast<std::size_t>(crossing), length) : 0;
}

/// The energy beyond the crossing that the late decay would have had, as a sum of samples: the compensation of
/// ISO 3382-1 (5.3.3), for a response cut by its noise or by its end.
double tail_energy(const NoiseCrossing& crossing, double fs) {
    const double decay_per_sample = -crossing.late_decay_db_s * nepers_per_db / fs;
    return decay_per_sample > 0.0 ? crossing.tail_level / decay_per_sample : 0.0;
}

/// The decay time of a line fitted to the Schroeder curve from `from_db` to `to_db` under `reference`, none where the
/// curve reaches `to_db` only past `own_end`, the response's last sample: there it falls through the zeros that pad
/// it, or the band filter's own ringing into them, and no decay of the room. Only the fitted stretch is taken to dB.
std::optional<double> decay_time_s(std::span<const double> schroeder, std::size_t own_end, double reference, double fs,
                                   double from_db, double to_db) {
    const double from = reference * dsp::db_to_power(from_db), to = reference * dsp::db_to_power(to_db);
    const auto first = std::ranges::find_if(schroeder, [&](double energy) { return energy <= from; });
    const auto past = std::find_if(first, schroeder.end(), [&](double energy) { return energy < to; });
    if (first == schroeder.end() || past == schroeder.end() || past == first)
        return std::nullopt;
    const auto begin = static_cast<std::size_t>(first - schroeder.begin());
    const auto end = static_cast<std::size_t>(past - schroeder.begin());
    if (end > own_end)
        return std::nullopt;
    const std::optional<Line> line = fit_line(begin, end - 1, [&](std::size_t i) {
        return std::pair(static_cast<double>(i) / fs, dsp::power_to_db(schroeder[i] / reference));
    });
    if (!line || !(line->slope < 0.0))
        return std::nullopt;
    return -60.0 / line->slope;
}

struct FitRange {
    double from_db;
    double to_db;
};

constexpr FitRange fit_range(DecayMetric metric) {
    switch (metric) {
    case DecayMetric::Edt: return {0.0, -10.0};
    case DecayMetric::T20: return {-5.0, -25.0};
    case DecayMetric::T30: break;
    }
    return {-5.0, -35.0};
}

/// C50, C80, D50 and Ts with their times from `zero`, the energy beyond the crossing taken as the late decay's.
Clarity clarity_of(std::span<const double> energy, const NoiseCrossing& crossing, double zero, double fs,
                   double after_direct_s) {
    const double tail = tail_energy(crossing, fs);
    const double decay_per_sample = -crossing.late_decay_db_s * nepers_per_db / fs;
    const std::size_t end = crossing.crossing;
    auto energy_before = [&](double time_s) {
        const auto limit = static_cast<std::size_t>(std::max(0.0, std::round(zero + time_s * fs)));
        double sum = 0.0;
        for (std::size_t i = 0; i < std::min(limit, end); ++i)
            sum += energy[i];
        if (limit > end && tail > 0.0)
            sum += tail * -std::expm1(-decay_per_sample * static_cast<double>(limit - end));
        return sum;
    };
    double total = tail;
    double moment = tail > 0.0 ? tail * (static_cast<double>(end) - zero + 1.0 / decay_per_sample) : 0.0;
    for (std::size_t i = 0; i < end; ++i) {
        total += energy[i];
        moment += (static_cast<double>(i) - zero) * energy[i];
    }
    const double e50 = energy_before(c50_limit_s);
    std::optional<double> c80_db;
    if (after_direct_s >= c80_limit_s) {
        const double e80 = energy_before(c80_limit_s);
        c80_db = dsp::power_to_db(e80 / (total - e80));
    }
    return {dsp::power_to_db(e50 / (total - e50)), c80_db, e50 / total, moment / total / fs};
}

} // namespace

double needed_range_db(DecayMetric metric) {
    switch (metric) {
    case DecayMetric::Edt: return 20.0;
    case DecayMetric::T20: return 35.0;
    case DecayMetric::T30: break;
    }
    return 45.0;
}

std::size_t direct_sound_onset(dsp::SignalView ir) {
    double peak = 0.0;
    for (const double sample : ir)
        peak = std::max(peak, std::abs(sample));
    const auto onset = std::ranges::find_if(ir, [&](double sample) { return std::abs(sample) >= 0.1 * peak; });
    return static_cast<std::size_t>(onset - ir.begin());
}

NoiseCrossing lundeby_crossing(std::span<const double> energy, double fs) {
    NoiseCrossing out{energy.size(), 0.0, 0.0};
    if (energy.size() < 16)
        return out;
    const std::size_t length = energy.size();
    out.noise_energy = mean_from(energy, length - length / 10);
    Envelope env = envelope(energy, static_cast<std::size_t>(first_interval_s * fs));
    if (env.level_db.size() < 3)
        return out;
    auto peak_of = [](const Envelope& e) {
        return static_cast<std::size_t>(std::ranges::max_element(e.level_db) - e.level_db.begin());
    };
    double noise_db = dsp::power_to_db(std::max(out.noise_energy, 1e-300));
    std::optional<Line> line = envelope_line(env, peak_of(env), env.level_db[peak_of(env)], noise_db + 10.0);
    if (!line || !(line->slope < 0.0))
        return out;
    out.crossing = crossing_of(*line, noise_db, length);
    out.late_decay_db_s = line->slope * fs;

    for (int iteration = 0; iteration < max_iterations; ++iteration) {
        const double samples_per_10_db = 10.0 / -line->slope;
        env = envelope(energy, static_cast<std::size_t>(samples_per_10_db / intervals_per_10_db));
        if (env.level_db.size() < 3)
            break;
        const auto noise_start = static_cast<std::size_t>(static_cast<double>(out.crossing) + samples_per_10_db);
        out.noise_energy = mean_from(energy, std::min(noise_start, length - length / 10));
        noise_db = dsp::power_to_db(std::max(out.noise_energy, 1e-300));
        const std::size_t peak = peak_of(env);
        std::optional<Line> late =
            envelope_line(env, peak, std::min(env.level_db[peak], noise_db + 25.0), noise_db + 5.0);
        if (!late || !(late->slope < 0.0))
            late = envelope_line(env, peak, env.level_db[peak], noise_db + 5.0);
        if (!late || !(late->slope < 0.0))
            break;
        line = late;
        const std::size_t previous = out.crossing;
        out.crossing = crossing_of(*line, noise_db, length);
        out.late_decay_db_s = line->slope * fs;
        if (out.crossing + env.interval > previous && previous + env.interval > out.crossing)
            break;
    }
    // The noise is read 10 dB of decay past the crossing, over at least the last tenth: a response that ends sooner
    // ends in its decay, and what was taken for its noise is its last level.
    const double samples_per_10_db = 10.0 / -line->slope;
    out.noise_reached =
        static_cast<double>(out.crossing) + samples_per_10_db <= static_cast<double>(length - length / 10);
    out.tail_level = out.noise_energy;
    if (!out.noise_reached) {
        // The decay runs to the end of the response, and goes on past it along its late slope: the whole response is
        // integrated, and what the cut took off is added back from the level that slope has at the end.
        out.crossing = length;
        out.tail_level = dsp::db_to_power(line->at(static_cast<double>(length)));
    }
    return out;
}

std::size_t response_end(dsp::SignalView ir) {
    const auto last = std::ranges::find_if(ir.rbegin(), ir.rend(), [](double sample) { return sample != 0.0; });
    return static_cast<std::size_t>(ir.rend() - last);
}

BandResult analyse_band(dsp::SignalView band, std::size_t start, const FilterSpread& spread, double fs,
                        double nominal_hz, double bandwidth_hz, std::size_t padding) {
    BandResult result{.centre_hz = nominal_hz};
    std::vector<double> energy;
    energy.reserve(band.size() - std::min(start, band.size()));
    for (std::size_t i = start; i < band.size(); ++i)
        energy.push_back(band[i] * band[i]);
    // The decay is read from the onset on, as the response measured it: ahead of it lie the band's direct sound and,
    // in the low bands, as much of the decay's start as the filter's spread, which it would read as its own.
    const std::span<const double> decay =
        std::span<const double>(energy).subspan(std::min(energy.size(), spread.reach));
    const double peak = decay.empty() ? 0.0 : std::ranges::max(decay);
    if (!(peak > 0.0))
        return result;

    const NoiseCrossing crossing = lundeby_crossing(decay, fs);
    result.margin_db = dsp::power_to_db(peak / std::max(crossing.noise_energy, peak * 1e-30));

    // The Schroeder integral up to the crossing, with the noise taken out (Chu) and what the late decay would have
    // added beyond it.
    std::vector<double> schroeder(crossing.crossing);
    double sum = tail_energy(crossing, fs);
    const double noise = crossing.subtracted_noise();
    for (std::size_t i = crossing.crossing; i-- > 0;) {
        sum += decay[i] - noise;
        schroeder[i] = sum;
    }
    const double first = schroeder.empty() ? 0.0 : schroeder.front();
    // From 125 Hz, as for clarity, EDT's 0 dB holds the band's whole direct sound too (ISO 3382-1), which the reversed
    // filter put ahead of the onset: its curve starts under 0 dB by the direct sound's share. Below, what lies ahead
    // of the onset is mostly the decay's own start, spread by the filter (a damped sine's at 63 Hz, 4.6 dB for a T of
    // 0.15 s), and would lengthen a short EDT. T20 and T30 start 5 dB down, within the decay.
    double direct = 0.0;
    if (nominal_hz >= clarity_from_hz)
        for (std::size_t i = 0; i < energy.size() - decay.size(); ++i)
            direct += energy[i] - noise;
    const double with_direct = first + std::max(0.0, direct);

    // The response's own samples, from the onset: a bare impulse has one, and no decay.
    const std::size_t own_end = saturating_sub(decay.size(), padding);
    for (const DecayMetric metric : decay_metrics) {
        DecayTime& decay_time = result.decay[static_cast<std::size_t>(metric)];
        const FitRange range = fit_range(metric);
        decay_time = {crossing.noise_reached ? DecayStatus::TooLittleRange : DecayStatus::ResponseEnds, 0.0,
                      result.margin_db, needed_range_db(metric), range.to_db};
        if (result.margin_db < decay_time.needed_db || schroeder.empty())
            continue;
        decay_time.status = DecayStatus::ResponseEnds;
        const double reference = metric == DecayMetric::Edt ? with_direct : first;
        if (const std::optional<double> time =
                decay_time_s(schroeder, own_end, reference, fs, range.from_db, range.to_db)) {
            decay_time.status =
                bandwidth_hz * *time < least_bandwidth_time ? DecayStatus::Lengthened : DecayStatus::Valid;
            decay_time.time_s = *time;
        }
    }
    // Clarity counts the whole direct sound, with its times from the direct sound's centre. A response that ends
    // before a limit, whatever zeros pad it, has no energy after it to weigh the early against: the figures read none.
    const double zero = static_cast<double>(spread.reach) - spread.delay;
    result.after_direct_s = (static_cast<double>(saturating_sub(energy.size(), padding)) - zero) / fs;
    if (nominal_hz >= clarity_from_hz && result.margin_db >= clarity_range_db && crossing.crossing > 0 &&
        result.after_direct_s >= c50_limit_s) {
        NoiseCrossing whole = crossing;
        whole.crossing += energy.size() - decay.size();
        result.clarity = clarity_of(energy, whole, zero, fs, result.after_direct_s);
    }
    return result;
}

} // namespace korvel::acoustics
