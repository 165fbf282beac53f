#include "acoustics/room/decay.h"

#include "base/numeric.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>
#include <ranges>
#include <vector>

namespace korvel::acoustics {
namespace {

constexpr double first_interval_s = 0.01;
constexpr double intervals_per_10_db = 5.0;
constexpr int max_iterations = 5;
constexpr double clarity_from_hz = 125.0;
/// How far what lies beyond where a decay is read to, neither a noise nor known to go on to the end of the file, may
/// lie from its line's guess at it, under or over: a figure is read only where a guess this many times either way
/// moves it by less than the accuracy it is read to. Its noise's guess beyond its crossing is known as well as that.
constexpr double cut_guess_factor = 2.0;
/// The least that the range over the late slope's guess at what a cut took off reaches, whatever the band's own curve
/// allows: past the cut a band's level goes on beating and scattering about its decay, and its late line, read where
/// the file's end may fall in a trough, misses what follows by more than the scatter of its levels tells. Image-source
/// rooms of four sizes and seven absorptions hold 1.2 to 1.8 times that guess in half of their bands and up to 3 times
/// in 95 of 100; where a band's level at the end, its slope or its bend allow more, the range reaches that
/// (`late_decay_to_end`).
constexpr double cut_guess_over = 4.0;
/// What follows the crossing of a response cut in its decay falls by more than this, where a noise holds its level
/// (from 5 dB of decay past the crossing, the decay adds 1.2 dB to it at the most).
constexpr double least_fall_db = 3.0;
/// What the decay adds to a noise 5 dB of decay past their crossing: a noise read from there falls by no more than
/// this, and its scatter.
const double decay_left_db = dsp::power_to_db(1.0 + dsp::db_to_power(-5.0));
/// The fewest intervals over which what follows a decay's crossing, or a response with no decay line, tells a
/// level held from a fall.
constexpr std::size_t least_follows_intervals = 4;
/// How many standard errors a level held must stand clear of a fall, or a fall of its error, to be told.
constexpr double told_by_errors = 3.0;
/// Where no decay line is drawn, the line through what follows the peak falls as slowly as its fall into a noise and
/// the noise's level together make it: the decay itself may fall up to this many times as fast, or as slowly.
constexpr double no_line_rates = 16.0;
/// The least product of bandwidth and time of the intervals over which a noise with no decay to tell it from holds
/// its level (2.2 dB of scatter), and how many of them it holds it over.
constexpr double least_noise_bandwidth_time = 4.0;
constexpr std::size_t least_noise_intervals = 8;
/// How far over the mean of the rounding that a band passes of a file's samples its energy may stand and still be
/// that rounding: 3 dB.
constexpr double rounding_allowance = 2.0;
/// The mean energy per sample that the rounding of the file's samples puts into a band from `from` to `to`, where
/// `rounding_from` holds, for each sample, that energy from there to the end.
double rounding_mean(std::span<const double> rounding_from, std::size_t from, std::size_t to) {
    to = std::min(to, rounding_from.size());
    if (from >= to)
        return 0.0;
    const double after = to < rounding_from.size() ? rounding_from[to] : 0.0;
    return (rounding_from[from] - after) / static_cast<double>(to - from);
}

/// The least share of the band's energy before its crossing that a decay going on under what was taken for its noise
/// holds, for it to be read as the room's.
constexpr double hidden_share = 0.1;
/// The precision that a decay time must be known to: 5 %, the least difference that a listener hears (ISO 3382-1,
/// annex A).
constexpr double least_time_precision = 0.05;
/// How many standard deviations of its curve's scatter a decay time is read over: two, for 95 % of readings.
constexpr double coverage = 2.0;
/// How a sum of `n` samples of a band's energy less its noise N scatters, where the decay holds D of it and B is the
/// band's statistical bandwidth. Its own part: the noise's energy summed over those samples, whose variance is
/// n N^2 fs / B, and its cross terms with the decay, 2 D N fs / B, both the band's own in each sum. Its shared part:
/// the error of the noise taken out, read over T samples, whose standard deviation N sqrt(fs / (B T)) each sum
/// carries n times over. That error is one error, the same in every sum less that noise, and a ratio of two such sums
/// loses what it moves in both.
struct SumScatter {
    double own_variance = 0.0;
    double shared = 0.0; ///< What one standard deviation of the noise's error takes off the sum.
};

double squared(double x) {
    return x * x;
}

/// `per_band` is fs / B.
SumScatter sum_scatter(double n, double held, double noise, double per_band, double noise_samples) {
    return {(n * noise + 2.0 * std::max(held, 0.0)) * noise * per_band,
            n * noise * std::sqrt(per_band / noise_samples)};
}
/// The scatter that a decay curve is moved by either way, over `n` samples as `sum_scatter` reads them: its own part
/// and the noise's shared error together. A T20 or T30, which reach down to where these stand nearest the curve,
/// scatter as much as the curve moved by them either way says (a hall's 500 Hz T20 over a -60 dB noise by 3.0 % over
/// 40 draws, by 2.9 % as its curve moved says).
double decay_curve_scatter(double n, double held, double noise, double per_band, double noise_samples) {
    const SumScatter scatter = sum_scatter(n, held, noise, per_band, noise_samples);
    return std::sqrt(scatter.own_variance + squared(scatter.shared));
}
/// Whether a figure read from a response cut in its decay, `read` with the energy added back for what the cut took
/// off as it stands, holds within `accuracy` wherever what the cut took off lies over the range that `crossing` gives
/// it: `read_with` reads the figure with that energy scaled, none where it then reads none.
template <class ReadWith>
bool guess_holds(double read, double accuracy, const NoiseCrossing& crossing, ReadWith read_with) {
    return std::ranges::all_of(std::array{crossing.tail_least, crossing.tail_most}, [&](double scale) {
        if (!std::isfinite(scale))
            return false;
        const std::optional<double> other = read_with(scale);
        return other && std::abs(*other - read) <= accuracy;
    });
}

/// The late decay of a response cut in it is fitted over this much of its end.
constexpr double late_range_db = 20.0;
/// The least fall over which the late decay of a response cut in it tells its slope.
constexpr double least_late_fall_db = 10.0;
/// How far the slope that a decay leaves the file with may lie from its late slope, either way.
constexpr double most_bend = 2.0;
/// How many standard errors of its curvature a decay's bend must stand over to be its own, not its levels' scatter.
constexpr double bend_coverage = 2.0;
/// Below this product of bandwidth and decay time, the band filter's ringing may lengthen a decay (Jacobsen and
/// Rindel give 4 for time-reversed filtering).
constexpr double least_bandwidth_time = 4.0;
const double nepers_per_db = std::numbers::ln10 / 10.0;
/// How many of a fit's levels the lift of a file's rounding is read at.
constexpr std::size_t lift_points = 1024;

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

/// The level that a noise holds from `from` to the response's end, and where it is read from.
struct HeldLevel {
    double energy = 0.0;
    std::size_t from = 0;
};

/// The mean squared sample that the energy holds from `from` to its end: the mean from there on, unless the first half
/// of that stretch stands over its second half by more than three times the scatter of their difference (a band's
/// noise scatters by 4.34 / sqrt(B T) dB over T), as a decay still going on under what was taken for the noise does;
/// then the second half's, and so on while the stretch is at least `least` samples long.
HeldLevel held_level(std::span<const double> energy, std::size_t from, std::size_t least, double fs,
                     double bandwidth_hz) {
    const std::size_t length = energy.size();
    from = std::min(from, saturating_sub(length, least));
    for (;;) {
        const std::size_t half = (from + length) / 2;
        if (length - half < least)
            break;
        const double first = mean_from(energy.first(half), from), second = mean_from(energy, half);
        const double half_bandwidth_time = bandwidth_hz * static_cast<double>(length - half) / fs;
        const double scatter_db = 10.0 * std::numbers::log10e * std::sqrt(2.0 / half_bandwidth_time);
        if (!(dsp::power_to_db(first / std::max(second, 1e-300)) > 3.0 * scatter_db))
            break;
        from = half;
    }
    return {mean_from(energy, from), from};
}

/// A line through points, by least squares.
struct Line {
    double slope = 0.0;
    double intercept = 0.0;

    double at(double x) const { return intercept + slope * x; }
};

/// A parabola through points, by least squares: a + b (x - x0) + c (x - x0)^2 about the points' mean x0.
struct Parabola {
    double x0 = 0.0;
    double a = 0.0, b = 0.0, c = 0.0;
    double c_error = std::numeric_limits<double>::infinity(); ///< The standard error of c.

    double at(double x) const { return a + (b + c * (x - x0)) * (x - x0); }
    double slope_at(double x) const { return b + 2.0 * c * (x - x0); }
};

template <class Point>
std::optional<Parabola> fit_parabola(std::size_t first, std::size_t last, Point point) {
    if (last < first + 2)
        return std::nullopt;
    const double count = static_cast<double>(last - first + 1);
    double x0 = 0.0;
    for (std::size_t i = first; i <= last; ++i)
        x0 += point(i).first / count;
    // The normal equations in the powers of u = x - x0, whose first moment is zero.
    double s2 = 0.0, s3 = 0.0, s4 = 0.0, sy = 0.0, suy = 0.0, su2y = 0.0;
    for (std::size_t i = first; i <= last; ++i) {
        const auto [x, y] = point(i);
        const double u = x - x0;
        s2 += u * u;
        s3 += u * u * u;
        s4 += u * u * u * u;
        sy += y;
        suy += u * y;
        su2y += u * u * y;
    }
    // | count 0  s2 | |a|   | sy   |
    // | 0     s2 s3 | |b| = | suy  |
    // | s2    s3 s4 | |c|   | su2y |
    const double determinant = count * (s2 * s4 - s3 * s3) - s2 * s2 * s2;
    if (!(std::abs(determinant) > 0.0))
        return std::nullopt;
    const double a = (sy * (s2 * s4 - s3 * s3) + s2 * (suy * s3 - s2 * su2y)) / determinant;
    const double b = (count * (suy * s4 - s3 * su2y) + s2 * (sy * s3 - s2 * suy)) / determinant;
    const double c = (count * (s2 * su2y - s3 * suy) - s2 * s2 * sy) / determinant;
    Parabola out{x0, a, b, c};
    if (count > 3.0) {
        double residuals = 0.0;
        for (std::size_t i = first; i <= last; ++i) {
            const auto [x, y] = point(i);
            residuals += (y - out.at(x)) * (y - out.at(x));
        }
        out.c_error = std::sqrt(residuals / (count - 3.0) * count * s2 / determinant);
    }
    return out;
}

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
/// peak, fitted to the envelope's levels less `noise` (a mean squared sample), none where it does not fall.
std::optional<Line> envelope_line(const Envelope& env, std::size_t peak, double from_db, double to_db,
                                  double noise = 0.0) {
    std::size_t first = peak;
    while (first < env.level_db.size() && env.level_db[first] > from_db)
        ++first;
    std::size_t last = first;
    while (last + 1 < env.level_db.size() && env.level_db[last + 1] > to_db)
        ++last;
    const std::optional<Line> line = fit_line(first, last, [&](std::size_t i) {
        const double level = noise > 0.0 ? dsp::power_to_db(std::max(dsp::db_to_power(env.level_db[i]) - noise, 1e-300))
                                         : env.level_db[i];
        return std::pair(env.time_of(i), level);
    });
    if (!line || !(line->slope < 0.0))
        return std::nullopt;
    return line;
}

std::size_t crossing_of(const Line& line, double noise_db, std::size_t length) {
    const double crossing = (noise_db - line.intercept) / line.slope;
    return crossing > 0.0 ? std::min(static_cast<std::size_t>(crossing), length) : 0;
}

std::size_t peak_of(const Envelope& env) {
    return static_cast<std::size_t>(std::ranges::max_element(env.level_db) - env.level_db.begin());
}

/// What follows a decay's crossing with what was taken for its noise.
enum class After : std::uint8_t {
    Level,   ///< A level held, as a noise holds it.
    Falling, ///< A fall, as a decay goes on falling to the end of a response cut in it.
    Unclear, ///< Too short or too uneven to tell.
};

/// What the energy from `from` on does, over intervals of `interval` samples: the line through it falls by
/// `least_fall_db` at the most, and is known to that too (the standard error of its fall), where a level is held, and
/// by no more than the decay left under a noise adds and three times that error: a fall that stands clear of its
/// scatter is a decay's, however small. It falls by more than `least_fall_db` and by more than three times its error
/// where it falls.
struct Follows {
    After kind = After::Unclear;
    double slope = 0.0; ///< Of its line, in dB per sample.
    /// Whether a level held is told from a cut by itself: it falls short, by more than three times its error, of the
    /// least that a decay cut by the file's end would fall over it, at `cut_slope` dB per sample. A level whose error
    /// reaches that far may be a cut's slow late decay as well as a noise, and tells the file nothing.
    bool told_from_a_cut = false;
    /// Where a level is held: the most it falls, `told_by_errors` standard errors over its fall, and over how many
    /// samples.
    double most_fall_db = 0.0;
    double span = 0.0;
};

/// The quantile of Student's t over `freedom` degrees of freedom that a normal variable's three standard deviations
/// are of its own (one-sided, 0.99865).
double students_t_of_three_errors(std::size_t freedom) {
    static constexpr std::array quantiles{235.8, 19.21, 9.22, 6.62, 5.51, 4.9,  4.53, 4.28, 4.09, 3.96, 3.85,
                                          3.76,  3.69,  3.64, 3.59, 3.54, 3.51, 3.48, 3.45, 3.42, 3.4};
    if (freedom == 0)
        return std::numeric_limits<double>::infinity();
    if (freedom <= quantiles.size())
        return quantiles[freedom - 1];
    // Further on, its expansion about the normal quantile z (Cornish and Fisher), within 0.005 from 22 on.
    const double z = told_by_errors, v = static_cast<double>(freedom);
    return z + (z * z * z + z) / (4.0 * v) + (5.0 * std::pow(z, 5) + 16.0 * z * z * z + 3.0 * z) / (96.0 * v * v);
}

Follows what_follows(std::span<const double> energy, std::size_t from, std::size_t interval, double cut_slope) {
    from = std::min(from, energy.size());
    const Envelope env = envelope(energy.subspan(from), interval);
    const std::size_t count = env.level_db.size();
    const auto point = [&](std::size_t i) { return std::pair(env.time_of(i), env.level_db[i]); };
    if (count < least_follows_intervals)
        return {};
    const std::optional<Line> line = fit_line(0, count - 1, point);
    if (!line)
        return {};
    double residuals = 0.0, mean_time = 0.0, spread = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto [x, y] = point(i);
        residuals += (y - line->at(x)) * (y - line->at(x));
        mean_time += x / static_cast<double>(count);
    }
    for (std::size_t i = 0; i < count; ++i)
        spread += (env.time_of(i) - mean_time) * (env.time_of(i) - mean_time);
    const double span = env.time_of(count - 1) - env.time_of(0);
    const double fall_db = -line->slope * span;
    const double fall_error_db = std::sqrt(residuals / static_cast<double>(count - 2) / spread) * span;
    const double most_fall_db = fall_db + told_by_errors * fall_error_db;
    if (fall_db <= least_fall_db && fall_error_db <= least_fall_db &&
        fall_db <= decay_left_db + told_by_errors * fall_error_db) {
        // Told from a cut at the confidence of `told_by_errors` standard errors of a known scatter, which the levels'
        // residuals only estimate: Student's t over their degrees of freedom. Over four or five intervals, three of
        // those estimated errors are no such bound, and a cut room's 1 kHz band held a level told from a cut over
        // 10 ms that made the whole file noisy.
        const double told_db = fall_db + students_t_of_three_errors(count - 2) * fall_error_db;
        return {After::Level, line->slope, told_db < -cut_slope * span, most_fall_db, span};
    }
    return {fall_db > least_fall_db && fall_db > told_by_errors * fall_error_db ? After::Falling : After::Unclear,
            line->slope};
}

/// How the response ends from `from` on: in a level that it holds to its end, as a noise does, or in a fall to its
/// end, as a decay that the end of the file cuts. What follows is judged whole, then over its second half, so that a
/// decay read into where the noise is met does not count. Where the whole falls, its second half holds a level only
/// if it falls less than half as fast: a decay that goes on at its rate falls too little over half of a short span to
/// be told by its fall alone. A level held in a response that its other bands read as cut in its decay is no noise:
/// a cut leaves none in any band, and what is left of a decay cut too early falls too little over so short a stretch
/// to be told from a level by the stretch alone. Nor is what follows unclear there: with no noise to take out or to
/// stop at, it is the band's decay, which the file holds whole to its end. A cut's decay falls at `cut_slope` dB per
/// sample at the least.
Follows how_it_ends(std::span<const double> energy, std::size_t from, std::size_t interval, ResponseEnding file,
                    double cut_slope = 0.0) {
    const auto in_the_file = [&](Follows band) {
        if (file == ResponseEnding::Cut)
            band.kind = After::Falling;
        return band;
    };
    const Follows whole = what_follows(energy, from, interval, cut_slope);
    if (whole.kind == After::Level)
        return in_the_file(whole);
    const Follows second = what_follows(energy, std::max(from, (from + energy.size()) / 2), interval, cut_slope);
    if (whole.kind == After::Falling && second.kind == After::Level && !(second.slope > 0.5 * whole.slope))
        return whole;
    return in_the_file(second);
}

/// The logarithm of the likelihood of means `y` of a band's energy, each a gamma variable of unit shape about
/// `decay` times `u` plus `level`, less what every mean adds alike: their sum of y / m + ln m, negated.
double gamma_log_likelihood(std::span<const double> y, std::span<const double> u, double decay, double level) {
    double sum = 0.0;
    for (std::size_t k = 0; k < y.size(); ++k) {
        const double expected = decay * u[k] + level;
        if (!(expected > 0.0))
            return -std::numeric_limits<double>::infinity();
        sum -= y[k] / expected + std::log(expected);
    }
    return sum;
}

/// The likeliest amplitudes of a decay along `u` and of a level under it for the means `y`, as `gamma_log_likelihood`
/// reads them: least squares weighted by the inverse square of the means they expect, until these hold still, from
/// the decay alone, `alone`. None where the level is none.
std::optional<std::pair<double, double>> decay_over_a_level(std::span<const double> y, std::span<const double> u,
                                                            double alone) {
    double decay = alone, level = 0.0;
    for (int iteration = 0; iteration < 20; ++iteration) {
        double s_uu = 0.0, s_u = 0.0, s_1 = 0.0, s_uy = 0.0, s_y = 0.0;
        for (std::size_t k = 0; k < y.size(); ++k) {
            const double expected = std::max(decay * u[k] + level, 1e-300);
            const double weight = 1.0 / (expected * expected);
            s_uu += weight * u[k] * u[k];
            s_u += weight * u[k];
            s_1 += weight;
            s_uy += weight * u[k] * y[k];
            s_y += weight * y[k];
        }
        const double det = s_uu * s_1 - s_u * s_u;
        if (!(det > 0.0))
            break;
        const double next_decay = (s_uy * s_1 - s_u * s_y) / det, next_level = (s_uu * s_y - s_u * s_uy) / det;
        if (!(next_level > 0.0) || !(next_decay >= 0.0))
            return std::nullopt;
        const bool still = std::abs(next_level - level) <= 1e-9 * next_level;
        decay = next_decay;
        level = next_level;
        if (still)
            break;
    }
    return std::pair(decay, level);
}

/// How much likelier the energy from `from` to its end, in means over `interval` samples, is a decay going on over
/// a level, a noise's, than a decay alone, as a cut leaves it: the logarithm of the ratio of their likelihoods, none
/// where the level adds nothing. Each mean of a band `bandwidth_hz` wide over T seconds is a gamma variable of shape
/// B T about its expected value (its noise scatters by 4.34 / sqrt(B T) dB), independent of the next. Each decay goes
/// on at `slope_db` dB a sample, or, where `steeper` is over 1, at the rate from that many times as fast to as slow
/// that makes it likeliest.
double noise_log_likelihood(std::span<const double> energy, std::size_t from, std::size_t interval, double slope_db,
                            double fs, double bandwidth_hz, double steeper = 1.0) {
    interval = std::max<std::size_t>(interval, 1);
    std::vector<double> y;
    for (std::size_t start = from; start + interval <= energy.size(); start += interval) {
        double mean = 0.0;
        for (std::size_t i = start; i < start + interval; ++i)
            mean += energy[i];
        y.push_back(mean / static_cast<double>(interval));
    }
    if (y.size() < 3)
        return 0.0;
    // Where the decay has died away under the level, the likeliest decay over it is none: the level alone, their mean.
    // A decay over a level whose likeliest amplitude is under none is that, not a decay alone: a level held flat from
    // the line's crossing on, as a noise met by a decay that falls at its line's rate holds it, was read no likelier
    // than the decay alone, however long it held.
    const double mean = std::accumulate(y.begin(), y.end(), 0.0) / static_cast<double>(y.size());
    const std::vector<double> none(y.size(), 0.0);
    const double level_alone = gamma_log_likelihood(y, none, 0.0, mean);
    const int steps = steeper > 1.0 ? 32 : 0;
    double alone_best = -std::numeric_limits<double>::infinity(), over_best = alone_best;
    std::vector<double> u(y.size());
    for (int step = 0; step <= steps; ++step) {
        // Evenly in the logarithm of the rate.
        const double slope = steps == 0 ? slope_db : slope_db * std::pow(steeper, 1.0 - 2.0 * step / steps);
        const double fall = dsp::db_to_power(slope * static_cast<double>(interval)); // from one mean to the next
        for (std::size_t k = 0; k < u.size(); ++k)
            u[k] = k == 0 ? 1.0 : u[k - 1] * fall;
        if (!(u.back() > 0.0))
            continue;
        double alone = 0.0;
        for (std::size_t k = 0; k < y.size(); ++k)
            alone += y[k] / u[k] / static_cast<double>(y.size());
        const double alone_likelihood = gamma_log_likelihood(y, u, alone, 0.0);
        alone_best = std::max(alone_best, alone_likelihood);
        const std::optional<std::pair<double, double>> over = decay_over_a_level(y, u, alone);
        over_best = std::max(over_best, over ? gamma_log_likelihood(y, u, over->first, over->second) : level_alone);
    }
    if (!std::isfinite(alone_best))
        return 0.0;
    const double shape = bandwidth_hz * static_cast<double>(interval) / fs;
    return std::max(0.0, shape * (over_best - alone_best));
}

/// The late decay of a response cut in it: the straight line through its end, and the line along which it leaves the
/// file, following its bend.
struct LateDecay {
    Line straight;
    Line bent;
    /// The most that what the cut took off may hold, as a share of what the bent line adds back: infinite where the
    /// decay's bend cannot bound it.
    double most_over_bent = std::numeric_limits<double>::infinity();
};

/// How many times the energy of a tangent at `slope` dB a sample a decay holds past the file's end, where its levels
/// bend by `curvature` dB a sample squared. A room's energy is a sum of decays, each at its own rate, so its curve in
/// dB bends only upwards, by how much the rates of what it still holds differ, and past a cut it goes on slowing down.
/// How far it may slow is what it did before: the slope 10 dB of fall before the end stood r times as steep as at the
/// end, and a decay that goes on slowing r times for each 10 dB it falls holds 1 / (1 - log10 r) times its tangent's
/// energy. None bounds a decay whose slope slows tenfold over 10 dB, nor one that does not fall at the end.
double bend_bound(double slope, double curvature) {
    if (!(slope < 0.0) || !std::isfinite(curvature))
        return std::numeric_limits<double>::infinity();
    const double slowing = 1.0 + 20.0 * std::max(curvature, 0.0) / (slope * slope);
    const double left = 1.0 - std::log10(slowing);
    return left > 0.0 ? 1.0 / left : std::numeric_limits<double>::infinity();
}

/// The late decay of a response that ends in it, to its end: the line through its last 20 dB, or from 5 dB under its
/// peak where it falls less, and the tangent of its bend there. None where the decay falls less than
/// `least_late_fall_db` over it, too little to tell its slope from the direct sound's and the decay's own ups and
/// downs.
std::optional<LateDecay> late_decay_to_end(std::span<const double> energy, const Line& decay) {
    const Envelope env = envelope(energy, static_cast<std::size_t>(10.0 / -decay.slope / intervals_per_10_db));
    if (env.level_db.size() < 3)
        return std::nullopt;
    const auto point = [&](std::size_t i) { return std::pair(env.time_of(i), env.level_db[i]); };
    const std::size_t peak = peak_of(env);
    const std::size_t last = env.level_db.size() - 1;
    const std::optional<Line> whole = fit_line(peak, last, point);
    if (!whole || !(whole->slope < 0.0))
        return std::nullopt;
    // The end's level, read from the decay itself: a line from the peak would put it under, where the direct sound
    // stands over the decay.
    const double end_db = (env.level_db[last] + env.level_db[last - 1] + env.level_db[last - 2]) / 3.0;
    const double from_db = std::max(end_db + late_range_db, env.level_db[peak] - 5.0);
    std::size_t first = peak;
    while (first + 2 < last && env.level_db[first] > from_db)
        ++first;
    std::optional<Line> late = fit_line(first, last, point);
    if (!late || !(late->slope < 0.0)) {
        late = whole;
        first = peak;
    }
    if (late->slope * (env.time_of(first) - env.time_of(last)) < least_late_fall_db)
        return std::nullopt;
    // The line runs through the levels in dB, which stand under the energy's mean by as much as it scatters about it
    // (3 dB for a band's noise over a tenth of its decay, more where a room's arrivals are still sparse): what the cut
    // took off is the decay's energy, so the line is set at the level at which its decay holds the energy that its
    // stretch holds.
    const std::size_t from = first * env.interval;
    double held = 0.0, along = 0.0;
    for (std::size_t i = from; i < energy.size(); ++i) {
        held += energy[i];
        along += dsp::db_to_power(late->at(static_cast<double>(i)));
    }
    const double lift_db = held > 0.0 && along > 0.0 ? dsp::power_to_db(held / along) : 0.0;
    late->intercept += lift_db;
    const double end = static_cast<double>(energy.size());
    // A room's decay bends: it slows down as its fastest paths die out, or beats where a few modes hold it. Where the
    // parabola through its levels from 5 dB under the peak bends by more than `bend_coverage` standard errors of its
    // curvature, the decay leaves the file along that parabola's tangent at the end, kept within `most_bend` of the
    // late slope, steeper or shallower, and at its level there; else along its late slope.
    std::size_t bend_first = peak;
    while (bend_first + 2 < last && env.level_db[bend_first] > env.level_db[peak] - 5.0)
        ++bend_first;
    const std::optional<Parabola> bend = fit_parabola(bend_first, last, point);
    LateDecay out{*late, *late};
    if (!bend)
        return out;
    const double own_slope = bend->slope_at(end);
    if (std::abs(bend->c) > bend_coverage * bend->c_error) {
        const double slope = std::clamp(own_slope, most_bend * late->slope, late->slope / most_bend);
        out.bent = Line{slope, bend->at(end) + lift_db - slope * end};
    }
    // How well the late line knows the decay's level at the end and its slope, from its levels' scatter about it: what
    // follows the cut is the decay's own going on, its mean level known as well as the line knows it at the end and
    // its own ups and downs over the first 10 dB of it, where most of its energy lies.
    const std::size_t count = last - first + 1;
    double mean_time = 0.0;
    for (std::size_t i = first; i <= last; ++i)
        mean_time += env.time_of(i) / static_cast<double>(count);
    double spread = 0.0, residuals = 0.0;
    for (std::size_t i = first; i <= last; ++i) {
        const auto [x, y] = point(i);
        spread += squared(x - mean_time);
        residuals += squared(y - (late->at(x) - lift_db));
    }
    if (count < 4 || !(spread > 0.0))
        return out;
    const double scatter_db = std::sqrt(residuals / static_cast<double>(count - 2));
    const double blocks_in_tail = 10.0 / (-late->slope * static_cast<double>(env.interval));
    const double level_error_db =
        scatter_db * std::sqrt(1.0 / static_cast<double>(count) + squared(end - mean_time) / spread +
                               1.0 / std::max(blocks_in_tail, 1.0));
    const double slope_error = scatter_db / std::sqrt(spread);
    // A decay that only slows down is, at the end, no steeper than over any stretch before it: its tangent there is
    // the slowest of the bend's, the late line's and the whole decay's, and what follows is bounded against the bent
    // line's guess through it. Its level there, its slope and its bend are each known to their own error, which
    // together, in the logarithm of what follows, move it by `bend_coverage` times their sum in quadrature. No bound
    // holds for a band whose levels bend downwards by more than that error: no sum of decays does, a band beating at
    // the cut does, and its level at the end says nothing of what follows.
    if (bend->c < -bend_coverage * bend->c_error)
        return out;
    const double slowest = std::max({own_slope, late->slope, whole->slope});
    const double bound = bend_bound(slowest, bend->c);
    const double level_error = level_error_db * nepers_per_db;
    const double slope_share = slope_error / -slowest;
    const double bend_error = std::log(bend_bound(slowest, bend->c + bend->c_error) / bound);
    if (!(slope_share < 1.0) || !std::isfinite(bend_error))
        return out;
    const double error =
        std::sqrt(squared(level_error) + squared(std::log1p(slope_share / (1.0 - slope_share))) + squared(bend_error));
    out.most_over_bent = bound * std::exp(bend_coverage * error) * out.bent.slope / slowest;
    return out;
}

/// The energy beyond the crossing that the late decay would have had, as a sum of samples: the compensation of
/// ISO 3382-1 (5.3.3), for a response cut by its noise or by its end.
double tail_energy(const NoiseCrossing& crossing, double fs) {
    const double decay_per_sample = -crossing.late_decay_db_s * nepers_per_db / fs;
    return decay_per_sample > 0.0 ? crossing.tail_level / decay_per_sample : 0.0;
}

/// The stretch of a Schroeder curve that a decay time fits, [begin, end), and the line fitted to it in dB under its
/// reference against time in seconds.
struct DecayFit {
    std::size_t begin = 0, end = 0;
    Line line;

    double time_s() const { return -60.0 / line.slope; }
};

/// The line fitted to the Schroeder curve from `from_db` to `to_db` under `reference`, none where the curve reaches
/// `to_db` only past `own_end`, the response's last sample: there it falls through the zeros that pad it, or the band
/// filter's own ringing into them, and no decay of the room. Only the fitted stretch is taken to dB. `added` is energy
/// added to the whole curve, its reference too: another guess at what a cut took off.
std::optional<DecayFit> fit_decay(std::span<const double> schroeder, std::size_t own_end, double reference, double fs,
                                  double from_db, double to_db, double added = 0.0) {
    reference += added;
    const double from = reference * dsp::db_to_power(from_db), to = reference * dsp::db_to_power(to_db);
    const auto first = std::ranges::find_if(schroeder, [&](double energy) { return energy + added <= from; });
    const auto past = std::find_if(first, schroeder.end(), [&](double energy) { return energy + added < to; });
    if (first == schroeder.end() || past == schroeder.end() || past == first)
        return std::nullopt;
    const auto begin = static_cast<std::size_t>(first - schroeder.begin());
    const auto end = static_cast<std::size_t>(past - schroeder.begin());
    if (end > own_end)
        return std::nullopt;
    const std::optional<Line> line = fit_line(begin, end - 1, [&](std::size_t i) {
        return std::pair(static_cast<double>(i) / fs, dsp::power_to_db((schroeder[i] + added) / reference));
    });
    if (!line || !(line->slope < 0.0))
        return std::nullopt;
    return DecayFit{begin, end, *line};
}

/// The decay time of the line `fit_decay` fits.
std::optional<double> decay_time_s(std::span<const double> schroeder, std::size_t own_end, double reference, double fs,
                                   double from_db, double to_db, double added = 0.0) {
    const std::optional<DecayFit> fit = fit_decay(schroeder, own_end, reference, fs, from_db, to_db, added);
    return fit ? std::optional(fit->time_s()) : std::nullopt;
}

/// What a decay curve less its noise is read with: the noise taken out, fs / B, the count of samples the noise was
/// read over, and the standard deviation of the guess at what the late decay adds beyond the crossing.
struct CurveNoise {
    double noise = 0.0;
    double per_band = 1.0;
    double noise_samples = 1.0;
    double tail_scatter = 0.0;
};

/// How the slope that `fit` fits to `schroeder` moves, in dB a second, for each dB that the level at either end of its
/// stretch moves against the reference: the stretch ends where the curve crosses its limits, and a level moved there
/// moves that crossing by its move over the curve's slope, and the line by what the curve's own bend puts there. Read
/// from the curve over 2 ms either way; an end that cannot move, at the curve's start or end, moves nothing.
struct EdgeWeights {
    double begin = 0.0, end = 0.0;
};

EdgeWeights edge_weights(const DecayFit& fit, std::span<const double> schroeder, double reference, double fs) {
    const auto step = std::max<std::size_t>(1, static_cast<std::size_t>(0.002 * fs));
    const auto level = [&](std::size_t i) { return dsp::power_to_db(std::max(schroeder[i], 1e-300) / reference); };
    const auto slope_over = [&](std::size_t first, std::size_t past) -> std::optional<double> {
        const std::optional<Line> line =
            fit_line(first, past - 1, [&](std::size_t i) { return std::pair(static_cast<double>(i) / fs, level(i)); });
        return line ? std::optional(line->slope) : std::nullopt;
    };
    const double span_s = 2.0 * static_cast<double>(step) / fs;
    const auto weight = [&](std::optional<double> later, std::optional<double> earlier, std::size_t at) {
        const double curve_slope = (level(at + step) - level(at - step)) / span_s;
        if (!later || !earlier || !(curve_slope < 0.0))
            return 0.0;
        return -(*later - *earlier) / span_s / curve_slope;
    };
    EdgeWeights out;
    if (fit.begin >= step && fit.begin + step + 2 < fit.end)
        out.begin = weight(slope_over(fit.begin + step, fit.end), slope_over(fit.begin - step, fit.end), fit.begin);
    if (fit.end + step < schroeder.size() && fit.begin + step + 2 < fit.end)
        out.end = weight(slope_over(fit.begin, fit.end + step), slope_over(fit.begin, fit.end - step), fit.end - 1);
    return out;
}

/// The standard deviation of a decay time, as a share of it, that the noise under the Schroeder curve `schroeder`
/// leaves in the line `fit` fits to it. The curve's levels are not independent: each sample's noise, and its cross
/// term with the decay (`sum_scatter`), moves every level from its own back to the start, the noise's error moves each
/// by as many samples as it sums, and the guess beyond the crossing moves all of them alike. Each moves a level in dB
/// by 10 / ln 10 of its share of the curve there, and the line's slope by the least-squares weight of that level, and
/// by the move of the stretch's ends that it makes (`edge_weights`): on a decay that bends, a stretch read between
/// other crossings has another slope. Without that move, a T20 read so scattered by 1.1 % where draws of a dead room's
/// 4 kHz band 15 dB over its noise spread by 1.9 % (1.8 % with it), and a hall's 250 Hz EDT over a -45 dB noise at
/// 44.1 kHz was given 15 % short. The levels and the decay under them are the fitted line's, not the draw's own: a
/// scatter read from these would scatter with them. Only the bend, which the line has not, is read from the curve.
double fitted_time_scatter(const DecayFit& fit, std::span<const double> schroeder, double reference, double fs,
                           double beyond, const CurveNoise& with) {
    const std::size_t length = schroeder.size();
    const auto n = static_cast<double>(fit.end - fit.begin);
    if (n < 2.0)
        return 0.0;
    const double mean_i = static_cast<double>(fit.begin) + (n - 1.0) / 2.0;
    const double spread = n * (n * n - 1.0) / 12.0; // sum of (i - mean_i)^2
    // The decay's energy per sample where the curve stands at S: the line's fall in nepers a sample, times S.
    const double fall = -fit.line.slope * nepers_per_db / fs;
    const double db_per_share = 10.0 / std::numbers::ln10;
    const auto curve_at = [&](std::size_t i) {
        return reference * dsp::db_to_power(fit.line.at(static_cast<double>(i) / fs));
    };
    const EdgeWeights edges = edge_weights(fit, schroeder, reference, fs);
    // The reference moves both ends of the stretch against itself; every sample moves it.
    const double reference_share = -(edges.begin + edges.end) * db_per_share / reference;
    const auto sum_over = [&](double samples, double held) {
        return sum_scatter(samples, std::max(held, 0.0), with.noise, with.per_band, with.noise_samples).own_variance;
    };
    double weight_sum = reference_share;
    double shared = reference_share * static_cast<double>(length);
    double own = squared(weight_sum) * sum_over(static_cast<double>(fit.begin), reference - curve_at(fit.begin));
    for (std::size_t i = fit.begin; i < fit.end; ++i) {
        const double curve = curve_at(i);
        // The slope in dB a second moves by this times each dB the level moves.
        double weight = (static_cast<double>(i) - mean_i) / spread * fs;
        if (i == fit.begin)
            weight += edges.begin;
        if (i + 1 == fit.end)
            weight += edges.end;
        const double share = weight * db_per_share / curve;
        weight_sum += share;
        shared += share * static_cast<double>(length - i);
        own += squared(weight_sum) * (with.noise + 2.0 * fall * curve) * with.noise * with.per_band;
    }
    // Every sample past the stretch moves all of its levels alike.
    own += squared(weight_sum) * sum_over(static_cast<double>(length - fit.end), beyond);
    const double noise_error = with.noise * std::sqrt(with.per_band / with.noise_samples);
    const double variance = own + squared(noise_error * shared) + squared(with.tail_scatter * weight_sum);
    return std::sqrt(variance) / -fit.line.slope;
}

/// C50, C80, D50 and Ts with their times from `zero`, the energy beyond the crossing taken as the late decay's.
/// What clarity reads in a band: its figures, and whether any was withheld for what a cut took off.
struct ClarityReading {
    std::optional<Clarity> clarity;
    bool cut_short = false;
    double empty_after_s = 0.0; ///< The limit after which no energy follows, where a figure is withheld for it.
    /// Where a figure is withheld for the noise's scatter: how many times its accuracy that scatter moves it; else 0.
    double imprecision = 0.0;
    /// Where C50 and D50 are read, whether the noise's scatter withholds C80 or Ts.
    bool c80_for_noise = false;
    bool ts_for_noise = false;
};

/// C50, C80, D50 and Ts with their times from `zero`, the energy beyond the crossing taken as the late decay's and
/// the noise taken out before it, as the decay curve takes it out. Where the response ends in its decay, a figure is
/// withheld where what is added back would weigh more than `most_added_share` of its late energy. `rounding_from`
/// holds, for each sample of `energy`, the energy that the rounding of the file's samples puts into the band from there
/// on: a late energy no greater is no figure's.
ClarityReading clarity_of(std::span<const double> energy, const NoiseCrossing& crossing, double zero, double fs,
                          double statistical_bandwidth_hz, double after_direct_s,
                          std::span<const double> rounding_from) {
    const double tail = tail_energy(crossing, fs);
    const double decay_per_sample = -crossing.late_decay_db_s * nepers_per_db / fs;
    const std::size_t end = crossing.crossing;
    const double noise = crossing.subtracted_noise();
    const auto limit_of = [&](double time_s) {
        return static_cast<std::size_t>(std::max(0.0, std::round(zero + time_s * fs)));
    };
    // Each sum with what the cut took off added back `scale` times the late slope's guess at it.
    auto energy_before = [&](double time_s, double scale = 1.0) {
        const std::size_t limit = limit_of(time_s);
        double sum = 0.0;
        for (std::size_t i = 0; i < std::min(limit, end); ++i)
            sum += energy[i] - noise;
        if (limit > end && tail > 0.0)
            sum += scale * tail * -std::expm1(-decay_per_sample * static_cast<double>(limit - end));
        return sum;
    };
    double own_total = 0.0, own_moment = 0.0;
    for (std::size_t i = 0; i < end; ++i) {
        own_total += energy[i] - noise;
        own_moment += (static_cast<double>(i) - zero) * (energy[i] - noise);
    }
    const double tail_moment = tail > 0.0 ? tail * (static_cast<double>(end) - zero + 1.0 / decay_per_sample) : 0.0;
    const auto total_with = [&](double scale) { return own_total + scale * tail; };
    const double total = total_with(1.0);
    const auto clarity_db = [&](double limit_s, double scale) {
        const double early = energy_before(limit_s, scale);
        return dsp::power_to_db(early / (total_with(scale) - early));
    };
    const auto definition = [&](double scale) { return energy_before(c50_limit_s, scale) / total_with(scale); };
    const auto centre_time_s = [&](double scale) {
        return (own_moment + scale * tail_moment) / total_with(scale) / fs;
    };
    // Near the noise, the early and the late sums less the noise are known to their scatter only: a figure that
    // `coverage` times it moves by more than its accuracy is not known.
    const auto scatters = [&](double time_s) {
        if (!(noise > 0.0))
            return std::pair(SumScatter{}, SumScatter{});
        const double per_band = fs / statistical_bandwidth_hz;
        const double noise_samples = static_cast<double>(std::max<std::size_t>(crossing.noise_samples, 1));
        const std::size_t early_n = std::min(limit_of(time_s), end);
        double early_own = 0.0;
        for (std::size_t i = 0; i < early_n; ++i)
            early_own += energy[i] - noise;
        const auto n = [](std::size_t samples) { return static_cast<double>(samples); };
        // The late sum holds the late decay beyond the crossing too, read through the noise along its late line,
        // which the noise biases: at `coverage` times its scatter it may be none or `cut_guess_factor` times itself,
        // as a cut's guess is.
        SumScatter late = sum_scatter(n(end - early_n), own_total - early_own, noise, per_band, noise_samples);
        late.own_variance += squared((cut_guess_factor - 1.0) / coverage * tail);
        return std::pair(sum_scatter(n(early_n), early_own, noise, per_band, noise_samples), late);
    };
    // Each as a share of its accuracy. The noise's error moves both sums the same way: E / L moves by E / L times
    // the difference of their shares of it, and D50 = E / (E + L) by L dE - E dL over (E + L)^2.
    const auto clarity_imprecision = [&](double time_s) {
        const auto [early_scatter, late_scatter] = scatters(time_s);
        const double early = energy_before(time_s), late = total - early;
        const double relative =
            std::sqrt(early_scatter.own_variance / (early * early) + late_scatter.own_variance / (late * late) +
                      squared(early_scatter.shared / early - late_scatter.shared / late));
        return coverage * dsp::power_to_db(std::numbers::e) * relative / clarity_accuracy_db;
    };
    // Ts = M / E, the moment about the direct sound over the energy, both sums less the noise: each sample's scatter
    // moves both, weighed by its time in M, and the noise's error moves M by its times' sum and E by its count.
    const auto centre_time_imprecision = [&] {
        if (!(noise > 0.0))
            return 0.0;
        const double per_band = fs / statistical_bandwidth_hz;
        const double noise_samples = static_cast<double>(std::max<std::size_t>(crossing.noise_samples, 1));
        double var_e = 0.0, cov = 0.0, var_m = 0.0, times = 0.0;
        for (std::size_t i = 0; i < end; ++i) {
            const double t = static_cast<double>(i) - zero;
            const double own = (noise + 2.0 * std::max(energy[i] - noise, 0.0)) * noise * per_band;
            var_e += own;
            cov += t * own;
            var_m += t * t * own;
            times += t;
        }
        const double moment = own_moment + tail_moment;
        const double shared = noise * std::sqrt(per_band / noise_samples);
        const double guess = (cut_guess_factor - 1.0) / coverage;
        const double relative = var_m / (moment * moment) + var_e / (total * total) - 2.0 * cov / (moment * total) +
                                squared(shared * (times / moment - static_cast<double>(end) / total)) +
                                squared(guess * (tail_moment / moment - tail / total));
        return coverage * std::sqrt(std::max(relative, 0.0)) / least_time_precision;
    };
    const auto definition_imprecision = [&] {
        const auto [early_scatter, late_scatter] = scatters(c50_limit_s);
        const double early = energy_before(c50_limit_s), late = total - early;
        const double moved =
            std::sqrt(late * late * early_scatter.own_variance + early * early * late_scatter.own_variance +
                      squared(late * early_scatter.shared - early * late_scatter.shared));
        return coverage * moved / (total * total) / definition_accuracy;
    };
    // Where the response ends in its decay, each figure is read only where what the cut took off cannot move it past
    // its accuracy.
    const auto holds = [&](double read, double accuracy, auto read_with) {
        return crossing.noise_reached || tail <= 0.0 || guess_holds(read, accuracy, crossing, read_with);
    };
    // A band that falls to its floor before a limit with nothing to add back (an anechoic response) has no late
    // energy to weigh the early against; nor has one whose late energy is the rounding of the file's samples.
    const auto nothing_after = [&](double early, double time_s) {
        const double rounding =
            rounding_from.empty() ? 0.0 : rounding_from[std::min(limit_of(time_s), rounding_from.size() - 1)];
        return !(total - early > rounding_allowance * rounding);
    };
    ClarityReading reading;
    const double e50 = energy_before(c50_limit_s);
    if (nothing_after(e50, c50_limit_s)) {
        reading.empty_after_s = c50_limit_s;
        return reading;
    }
    const double ts_s = centre_time_s(1.0);
    const Clarity clarity{clarity_db(c50_limit_s, 1.0), std::nullopt, definition(1.0), ts_s};
    if (!holds(clarity.c50_db, clarity_accuracy_db, [&](double scale) { return clarity_db(c50_limit_s, scale); }) ||
        !holds(clarity.d50, definition_accuracy, definition)) {
        reading.cut_short = true;
        return reading;
    }
    if (const double imprecise = std::max(clarity_imprecision(c50_limit_s), definition_imprecision());
        !(imprecise <= 1.0)) {
        reading.imprecision = imprecise;
        return reading;
    }
    reading.clarity = clarity;
    // Ts, read to its own precision as a decay time is, goes alone where only the cut's guess or the noise's scatter
    // moves it too far: it weighs the late energy by its time, so a guessed tail moves it most, and C50 and D50 with
    // it are often well known.
    if (!holds(ts_s, least_time_precision * ts_s, centre_time_s)) {
        reading.clarity->ts_s = std::nullopt;
        reading.cut_short = true;
    } else if (const double imprecise = centre_time_imprecision(); !(imprecise <= 1.0)) {
        reading.clarity->ts_s = std::nullopt;
        reading.imprecision = imprecise;
        reading.ts_for_noise = true;
    }
    if (after_direct_s >= c80_limit_s) {
        const double e80 = energy_before(c80_limit_s);
        const double c80_db = clarity_db(c80_limit_s, 1.0);
        if (nothing_after(e80, c80_limit_s))
            reading.empty_after_s = c80_limit_s;
        else if (!holds(c80_db, clarity_accuracy_db, [&](double scale) { return clarity_db(c80_limit_s, scale); }))
            reading.cut_short = true;
        else if (const double imprecise = clarity_imprecision(c80_limit_s); !(imprecise <= 1.0)) {
            reading.imprecision = std::max(reading.imprecision, imprecise);
            reading.c80_for_noise = true;
        } else
            reading.clarity->c80_db = c80_db;
    }
    return reading;
}

/// The squared samples of a band from its direct sound on, and the stretches of them that its decay is read over.
struct BandEnergy {
    std::vector<double> energy;
    std::size_t reach = 0;   ///< How far the band's reversed filter reads ahead of each sample.
    std::size_t padding = 0; ///< The zeros that pad the response at the end.

    /// From the onset on, as the response measured it: ahead of it lie the band's direct sound and, in the low bands,
    /// as much of the decay's start as the filter's spread, which it would read as its own.
    std::span<const double> decay() const {
        return std::span<const double>(energy).subspan(std::min(energy.size(), reach));
    }
    /// The decay but its last `reach` samples before the response's end: the reversed filter reads them short of
    /// what would have followed them, noise or decay.
    std::span<const double> whole() const {
        return decay().first(saturating_sub(saturating_sub(decay().size(), padding), reach));
    }
    bool has_decay() const {
        return std::ranges::any_of(decay(), [](double e) { return e > 0.0; });
    }
};

BandEnergy band_energy(dsp::SignalView band, std::size_t start, const FilterSpread& spread, std::size_t padding) {
    BandEnergy out{{}, spread.reach, padding};
    out.energy.reserve(band.size() - std::min(start, band.size()));
    for (std::size_t i = start; i < band.size(); ++i)
        out.energy.push_back(band[i] * band[i]);
    return out;
}

} // namespace

FitRange fit_range(DecayMetric metric) {
    switch (metric) {
    case DecayMetric::Edt: return {0.0, -10.0};
    case DecayMetric::T20: return {-5.0, -25.0};
    case DecayMetric::T30: break;
    }
    return {-5.0, -35.0};
}

double needed_range_db(DecayMetric metric) {
    switch (metric) {
    case DecayMetric::Edt: return 20.0;
    case DecayMetric::T20: return 35.0;
    case DecayMetric::T30: break;
    }
    return 45.0;
}

/// The mean squared sample that a decay along `line` (in dB a sample) holds from `from` to `length`.
double line_mean_from(const Line& line, std::size_t from, std::size_t length) {
    if (from >= length)
        return 0.0;
    const double ratio = dsp::db_to_power(line.slope);
    const double count = static_cast<double>(length - from);
    const double sum = dsp::db_to_power(line.at(static_cast<double>(from))) * -std::expm1(count * std::log(ratio)) /
                       -std::expm1(std::log(ratio));
    return sum / count;
}

/// A decay going on from a crossing under its noise, and the noise: their mean squared samples and the decay's slope.
struct TailFit {
    double noise = 0.0;    ///< The noise's mean squared sample.
    double decay = 0.0;    ///< The decay's mean squared sample at the crossing.
    double slope_db = 0.0; ///< The decay's slope there on, in dB a sample.
};

/// What follows a decay's crossing with its noise, fitted as the decay going on under the noise and the noise.
struct Tail {
    TailFit best;
    /// How many times the variance of a plain mean over the same samples the fitted noise's is: the decay's amplitude
    /// is read from them too.
    double noise_variance_factor = 1.0;
    /// The decay's amplitude's standard deviation, its slope held.
    double decay_scatter = 0.0;
    /// The fits of every slope that the points fit within their scatter: a residual over the least by no more than
    /// the variance of one point.
    std::vector<TailFit> likely;
};

/// Fits the energy from `from` to its end, in means over `interval` samples, as a constant and a decay from `from` by
/// least squares: near the noise each mean scatters by about the noise's own scatter, alike in each. The decay's
/// slope is the one, within `most_bend` of `slope_db` either way, that leaves the least residual (its least-squares
/// amplitude and noise for each of a fine grid of slopes). The slopes that fit within the points' scatter are sought
/// twice as far either way: where the points bound the slope no better, a grid cut at `most_bend` would cut the
/// scatter short with it. None where too few means follow, or where no slope gives the decay a positive amplitude and
/// the noise a positive level.
std::optional<Tail> fit_tail(std::span<const double> energy, std::size_t from, std::size_t interval, double slope_db) {
    interval = std::max<std::size_t>(interval, 1);
    std::vector<double> x, y;
    for (std::size_t start = from; start + interval <= energy.size(); start += interval) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + interval; ++i)
            sum += energy[i];
        x.push_back(static_cast<double>(start - from) + 0.5 * static_cast<double>(interval));
        y.push_back(sum / static_cast<double>(interval));
    }
    if (x.size() < 2 * least_follows_intervals || !(slope_db < 0.0))
        return std::nullopt;
    const auto m = static_cast<double>(x.size());
    double sy = 0.0, syy = 0.0;
    for (const double v : y) {
        sy += v;
        syy += v * v;
    }
    struct Candidate {
        TailFit fit;
        double residual, variance_factor, decay_variance_factor;
        bool within;
    };
    constexpr int steps = 192;
    std::vector<Candidate> candidates;
    for (int step = 0; step <= steps; ++step) {
        // From `most_bend` squared times as fast to as many times as slow, evenly in its logarithm.
        const double slope = slope_db * std::pow(most_bend, 2.0 - 4.0 * step / steps);
        double su = 0.0, suu = 0.0, suy = 0.0;
        for (std::size_t k = 0; k < x.size(); ++k) {
            const double u = dsp::db_to_power(slope * x[k]);
            su += u;
            suu += u * u;
            suy += u * y[k];
        }
        const double det = m * suu - su * su;
        if (!(det > 0.0))
            continue;
        const double noise = (suu * sy - su * suy) / det, decay = (m * suy - su * sy) / det;
        if (!(noise > 0.0) || !(decay > 0.0))
            continue;
        candidates.push_back({{noise, decay, slope},
                              syy - noise * sy - decay * suy,
                              m * suu / det,
                              m / det,
                              step >= steps / 4 && step <= 3 * steps / 4});
    }
    auto fits = candidates | std::views::filter(&Candidate::within);
    if (fits.empty())
        return std::nullopt;
    const Candidate& best = *std::ranges::min_element(fits, {}, &Candidate::residual);
    const double point_variance = std::max(best.residual, 0.0) / std::max(m - 3.0, 1.0);
    Tail out{best.fit, best.variance_factor, std::sqrt(point_variance * best.decay_variance_factor), {}};
    for (const Candidate& candidate : candidates)
        if (candidate.residual <= best.residual + point_variance)
            out.likely.push_back(candidate.fit);
    return out;
}

/// The decay that `fit` continues from `crossing`, in dB a sample.
Line tail_line(const TailFit& fit, std::size_t crossing) {
    return {fit.slope_db, dsp::power_to_db(fit.decay) - fit.slope_db * static_cast<double>(crossing)};
}

/// Over a noise, the envelope holds the decay and the noise both: near the noise, it stands over the decay by as much
/// as the noise adds (1.2 dB at 5 dB over it), and a line through it falls too slowly, putting the crossing late and
/// what the decay would have added beyond it too high. What is read past the crossing holds the decay's own last
/// energy as well, by as much as the line puts there. Both are taken out: the late line is fitted to the envelope less
/// the noise, over the points the envelope put it through, and the noise is the mean past the crossing less what the
/// line holds there, until the crossing holds still.
///
/// Past the crossing, what the file holds is the room's decay going on under the noise, and the noise: a room's decay
/// slows down there as its fastest paths die out (a hall's 500 Hz band falls at 22 dB/s through the 20 dB over its
/// noise, at 13-14 dB/s past it), and the late line, which guessed a sixth of what the hall's decay held past 10 dB of
/// it, read the noise 2 % high and the hall's 500 Hz T20 at 96 kHz 3 % short. Once the crossing holds still, the
/// stretch from it to the end is fitted as just that (`fit_tail`), and the noise and the decay continued under it are
/// the fit's. Returns how many samples a plain mean would need to scatter as the fitted noise does.
std::size_t read_decay_through_noise(std::span<const double> energy, double fs, NoiseCrossing& out, Line& line,
                                     std::size_t& noise_from, std::optional<Tail>& tail) {
    const std::size_t length = energy.size();
    for (int iteration = 0; iteration < max_iterations; ++iteration) {
        const double samples_per_10_db = 10.0 / -line.slope;
        const Envelope env = envelope(energy, static_cast<std::size_t>(samples_per_10_db / intervals_per_10_db));
        if (env.level_db.size() < 3)
            return length - noise_from;
        const auto noise_start = static_cast<std::size_t>(static_cast<double>(out.crossing) + samples_per_10_db);
        noise_from = std::min(noise_start, length - length / 10);
        const double read = mean_from(energy, noise_from);
        // A line that would put more than half of what is read there into the decay is no guide to it.
        const double noise = std::max(read - line_mean_from(line, noise_from, length), 0.5 * read);
        const double noise_db = dsp::power_to_db(std::max(noise, 1e-300));
        const std::size_t peak = peak_of(env);
        std::optional<Line> late =
            envelope_line(env, peak, std::min(env.level_db[peak], noise_db + 25.0), noise_db + 5.0, noise);
        if (!late)
            late = envelope_line(env, peak, env.level_db[peak], noise_db + 5.0, noise);
        if (!late)
            return length - noise_from;
        line = *late;
        out.noise_energy = noise;
        const std::size_t previous = out.crossing;
        out.crossing = crossing_of(line, noise_db, length);
        out.late_decay_db_s = line.slope * fs;
        if (out.crossing + env.interval > previous && previous + env.interval > out.crossing)
            break;
    }
    const std::size_t plain = length - noise_from;
    const auto interval = static_cast<std::size_t>(10.0 / -line.slope / intervals_per_10_db);
    tail = fit_tail(energy, out.crossing, interval, line.slope);
    if (!tail)
        return plain;
    out.noise_energy = tail->best.noise;
    // The decay continued, in dB a sample: what is added back past where the noise is read from, and at what rate.
    line = tail_line(tail->best, out.crossing);
    out.late_decay_db_s = line.slope * fs;
    return std::max<std::size_t>(
        1, static_cast<std::size_t>(static_cast<double>(length - out.crossing) / tail->noise_variance_factor));
}

/// Where the decay of a band meets a noise whose level is known, `noise` (a mean squared sample): its rounding, in a
/// file that sinks into it. Lundeby's iteration without the noise to read: the late line is fitted to the envelope
/// less the noise, from 25 dB over it to 5 dB over it, until the crossing holds still. What the file holds past the
/// crossing is no part of the reading: the rounding has taken the decay away there. Where no decay stands 10 dB over
/// the noise and falls to it within the response, the noise is met at the start, and nothing is read.
NoiseCrossing known_noise_crossing(std::span<const double> energy, double fs, double noise) {
    NoiseCrossing out{0, noise};
    out.tail_level = noise;
    // The level is known, not read: only each sample's own scatter moves the curve.
    out.noise_samples = std::numeric_limits<std::uint32_t>::max();
    out.ending.tells = ResponseEnding::Noise;
    const std::size_t length = energy.size();
    const double noise_db = dsp::power_to_db(std::max(noise, 1e-300));
    Envelope env = envelope(energy, static_cast<std::size_t>(first_interval_s * fs));
    if (env.level_db.size() < 3)
        return out;
    std::optional<Line> line = envelope_line(env, peak_of(env), env.level_db[peak_of(env)], noise_db + 10.0, noise);
    if (!line || !(10.0 / -line->slope < static_cast<double>(length)))
        return out;
    std::size_t crossing = crossing_of(*line, noise_db, length);
    for (int iteration = 0; iteration < max_iterations; ++iteration) {
        env = envelope(energy, static_cast<std::size_t>(10.0 / -line->slope / intervals_per_10_db));
        if (env.level_db.size() < 3)
            break;
        const std::size_t peak = peak_of(env);
        const std::optional<Line> late =
            envelope_line(env, peak, std::min(env.level_db[peak], noise_db + 25.0), noise_db + 5.0, noise);
        if (!late)
            break;
        line = late;
        const std::size_t previous = crossing;
        crossing = crossing_of(*line, noise_db, length);
        if (crossing + env.interval > previous && previous + env.interval > crossing)
            break;
    }
    out.crossing = crossing;
    out.late_decay_db_s = line->slope * fs;
    return out;
}

NoiseCrossing lundeby_crossing(std::span<const double> energy, double fs, double bandwidth_hz, ResponseEnding file,
                               double slowest_beside) {
    NoiseCrossing out{energy.size(), 0.0, 0.0};
    if (energy.size() < 16) {
        out.noise_reached = false;
        out.tail_known = false;
        return out;
    }
    const std::size_t length = energy.size();
    const auto first_interval = static_cast<std::size_t>(first_interval_s * fs);
    out.noise_energy = mean_from(energy, length - length / 10);
    Envelope env = envelope(energy, first_interval);
    const auto noise_interval =
        std::max(first_interval, static_cast<std::size_t>(std::ceil(least_noise_bandwidth_time / bandwidth_hz * fs)));
    // Where no decay line can be drawn, the response is a noise if it holds its level past its peak; else it ends in
    // a decay that falls too little, or too briefly, to read. Its noise is its last tenth's, and it is read whole.
    const auto without_a_decay = [&, first = out, first_env = env] {
        out = first;
        // A noise may peak anywhere: where too little follows its peak to tell, it is judged from the start. With no
        // decay to tell it from, it holds its level over `least_noise_intervals` in which the band's noise scatters
        // little (Gaussian noise through it, by 4.34 / sqrt(B T) dB over T): a band too narrow for that in the file,
        // under a small room's lowest mode, is told from a noise by nothing.
        std::size_t past_peak = first_env.level_db.empty() ? 0 : (peak_of(first_env) + 1) * first_env.interval;
        if (past_peak + least_noise_intervals * noise_interval > length)
            past_peak = 0;
        // A file that some band tells holds a noise is cut in none: a band that does not fall to its end there holds
        // that noise, however narrow (a rumble loud to the file's end under a small room's lowest mode). Nor does one
        // that falls, where its fall goes on over a level clearly likelier than alone, as for a band with a decay line.
        Follows ends = how_it_ends(energy, past_peak, first_interval, file);
        // A level is held over that much or tells no noise: the second half of what follows the peak of a response
        // cut early, a few intervals long, holds its level within their scatter as a cut's slow decay does, and the
        // file's length alone said nothing of it.
        if (ends.kind == After::Level && ends.span + static_cast<double>(first_interval) <
                                             static_cast<double>(least_noise_intervals * noise_interval))
            ends.kind = After::Unclear;
        const After after = file == ResponseEnding::Noise && ends.kind == After::Falling && ends.slope < 0.0 &&
                                    noise_log_likelihood(energy, past_peak, first_interval, ends.slope, fs,
                                                         bandwidth_hz, no_line_rates) > 0.5 * squared(told_by_errors)
                                ? After::Level
                                : ends.kind;
        out.noise_reached = file == ResponseEnding::Noise
                                ? after != After::Falling
                                : least_noise_intervals * noise_interval <= length && after == After::Level;
        out.tail_known = out.noise_reached;
        const bool can_tell = least_noise_intervals * noise_interval <= length;
        out.ending.held_without_a_decay = can_tell && ends.kind == After::Level;
        out.ending.fell_without_a_decay = can_tell && ends.kind == After::Falling;
        if (out.ending.held_without_a_decay) {
            out.ending.held_fall_db = ends.most_fall_db;
            out.ending.held_samples = ends.span;
        }
        out.noise_samples = length / 10;
        if (out.noise_reached && !first_env.level_db.empty())
            out.decay_range_db =
                first_env.level_db[peak_of(first_env)] - dsp::power_to_db(std::max(out.noise_energy, 1e-300));
        return out;
    };
    if (env.level_db.size() < 3)
        return without_a_decay();
    double noise_db = dsp::power_to_db(std::max(out.noise_energy, 1e-300));
    std::optional<Line> line = envelope_line(env, peak_of(env), env.level_db[peak_of(env)], noise_db + 10.0);
    if (!line)
        return without_a_decay();
    out.crossing = crossing_of(*line, noise_db, length);
    out.late_decay_db_s = line->slope * fs;

    std::size_t noise_from = length - length / 10;
    for (int iteration = 0; iteration < max_iterations; ++iteration) {
        const double samples_per_10_db = 10.0 / -line->slope;
        env = envelope(energy, static_cast<std::size_t>(samples_per_10_db / intervals_per_10_db));
        if (env.level_db.size() < 3)
            break;
        const auto noise_start = static_cast<std::size_t>(static_cast<double>(out.crossing) + samples_per_10_db);
        out.noise_energy = mean_from(energy, std::min(noise_start, length - length / 10));
        noise_from = std::min(noise_start, length - length / 10);
        noise_db = dsp::power_to_db(std::max(out.noise_energy, 1e-300));
        const std::size_t peak = peak_of(env);
        std::optional<Line> late =
            envelope_line(env, peak, std::min(env.level_db[peak], noise_db + 25.0), noise_db + 5.0);
        if (!late)
            late = envelope_line(env, peak, env.level_db[peak], noise_db + 5.0);
        if (!late)
            break;
        line = late;
        const std::size_t previous = out.crossing;
        out.crossing = crossing_of(*line, noise_db, length);
        out.late_decay_db_s = line->slope * fs;
        if (out.crossing + env.interval > previous && previous + env.interval > out.crossing)
            break;
    }
    // A noise holds its level to the end of the response, 10 dB of decay past the crossing and over at least the
    // last tenth: read from 5 dB of decay past the crossing, where the decay adds little to it. Where the response
    // ends sooner, or goes on falling to its end (over the second half of what follows the crossing, so that a decay
    // read into where the noise is met does not count), it ends in its decay: what was taken for its noise is the
    // decay's own last level.
    const double samples_per_10_db = 10.0 / -line->slope;
    // A line that falls less than 10 dB over the whole response is no decay's.
    if (!(samples_per_10_db < static_cast<double>(length)))
        return without_a_decay();
    const auto interval = static_cast<std::size_t>(samples_per_10_db / (2.0 * intervals_per_10_db));
    const std::size_t past_crossing = out.crossing + static_cast<std::size_t>(0.5 * samples_per_10_db);
    // A cut's decay goes on past the crossing no slower than its late slope allows, `most_bend` times its line's.
    // Where less than 10 dB of decay and the last tenth follow the crossing, what follows is too short for its fall
    // alone to tell a cut's slow late decay from a noise, and is read as the decay going on; but a level held there
    // that no cut's decay could leave, going on `most_bend` times slower still than any that a band's bend allows (a
    // room's decay slows down after its early fall), is a noise met near the file's end, whose level its last tenth
    // holds.
    Follows follows{After::Falling};
    const double decay_slope = line->slope;
    if (static_cast<double>(out.crossing) + samples_per_10_db <= static_cast<double>(length - length / 10))
        follows = how_it_ends(energy, past_crossing, interval, file, decay_slope / most_bend);
    else if (const Follows near_end =
                 how_it_ends(energy, past_crossing, interval, file, decay_slope / (most_bend * most_bend));
             near_end.kind == After::Level && near_end.told_from_a_cut)
        follows = near_end;
    // A file that some band tells holds a noise is cut in none, while a cut leaves no noise after it: past its line's
    // crossing, a band holds its decay going on over a level, or that decay alone. What follows is that level unless
    // it falls, as for a band with no decay line: a stretch too uneven to tell holds the file's noise, which the decay
    // fitted under it reads. One that falls, or lies too near the file's end to be judged by its fall, holds a level
    // where the decay over a level is the likelier by as much as a level that stands `told_by_errors` standard errors
    // clear of none makes it (a ratio of likelihoods of half their square): a slow band's decay over a noise that it
    // meets late in the file.
    if (file == ResponseEnding::Noise &&
        (follows.kind == After::Unclear ||
         (follows.kind == After::Falling && noise_log_likelihood(energy, out.crossing, interval, line->slope, fs,
                                                                 bandwidth_hz) > 0.5 * squared(told_by_errors))))
        follows.kind = After::Level;
    // A cut leaves no noise after it, only its decay going on to the file's end: in a file that no band tells holds a
    // noise, what follows the crossing, unless a level that no cut's decay could have left, is that decay, read to the
    // end with what its late slope and bend say the cut took off. Taken for a noise, a level that a room's slow late
    // decay leaves past a steep early fall was read as the band's floor; taken as unclear, it was integrated to the
    // crossing with no more than twice its line's guess added back, and a 125 Hz EDT read 0.13 s for 1.59. Nor does a
    // band take a level for its noise where the file is too short for that noise to hold it: such a band told the file
    // nothing, and in a file that no band tells holds a noise, it holds none either.
    const bool can_tell = least_noise_intervals * noise_interval <= length;
    const After after =
        file == ResponseEnding::Untold && follows.kind != After::Falling && !(can_tell && follows.told_from_a_cut)
            ? After::Falling
            : follows.kind;
    out.noise_reached = after == After::Level;
    std::size_t fitted_noise_samples = length - noise_from;
    std::optional<Tail> tail;
    if (out.noise_reached)
        fitted_noise_samples = read_decay_through_noise(energy, fs, out, *line, noise_from, tail);
    // A band tells how the file ends only where the file is long enough for the band's noise to hold its level: a
    // band narrower, under a small room's lowest mode, falls or beats to the end of a file that holds a noise. A noise
    // is told by a level that no cut's decay could have made, within the band's own error, and one such band tells it
    // for the file, unless the bands that fall to the file's end show a decay slow enough to have made it
    // (`file_ending`): a cut leaves a level in no band, while a noise may lie under the end of a slow band's decay. A
    // band whose level is as likely a cut's slow late decay, within its error, decides nothing, however many agree.
    out.ending.decay_slope = decay_slope;
    if (can_tell && after == After::Level && follows.told_from_a_cut)
        out.ending = {ResponseEnding::Noise, follows.most_fall_db, follows.span, decay_slope};
    out.tail_level = out.noise_energy;
    // A decay that goes on under what its line took for the noise, as a room's slow late decay under a band's steep
    // early fall does, is the room's own up to where the noise's held level begins: the decay, less the noise, is
    // integrated to there. Where it holds a tenth of the band's energy or more it lies within EDT's first 10 dB, and
    // the band's range is how far that decay stands over the noise, just past the line's crossing where it stands
    // highest, over as long as the noise needs to hold its level: a decay that stands too little over its noise to
    // read a line through it gives no figure.
    out.noise_samples = fitted_noise_samples;
    if (out.noise_reached) {
        const HeldLevel held = held_level(energy, noise_from, length / 10, fs, bandwidth_hz);
        double before = 0.0, past = 0.0;
        for (std::size_t i = 0; i < held.from; ++i)
            (i < out.crossing ? before : past) += energy[i] - held.energy;
        if (held.from > noise_from && past > hidden_share * before) {
            const std::size_t stand_end = std::min(out.crossing + noise_interval, held.from);
            const double stand = mean_from(energy.first(stand_end), out.crossing) - held.energy;
            out.decay_range_db = dsp::power_to_db(std::max(stand, held.energy * 1e-30) / held.energy);
            out.noise_energy = held.energy;
            out.tail_level = held.energy;
            out.crossing = held.from;
            out.noise_samples = length - held.from;
        } else if (noise_from > out.crossing) {
            // Else the decay less the noise is read on past the crossing, to where the noise is read from, and the
            // decay fitted under the noise adds back only what lies beyond: most of what the decay holds under its
            // noise is then the file's own, not a guess, which a room's decay slowing or quickening past its crossing
            // would miss.
            const std::size_t met = out.crossing;
            out.meets_noise = met;
            out.crossing = noise_from;
            out.tail_level = dsp::db_to_power(line->at(static_cast<double>(noise_from)));
            if (tail) {
                // What is added back beyond, and what the curve less the noise holds up to there, as each slope that
                // the points fit within their scatter reads them; and the amplitude's own scatter, its slope held.
                const auto count = static_cast<double>(noise_from - met);
                const auto added = [&](const TailFit& fit) {
                    const Line along = tail_line(fit, met);
                    return dsp::db_to_power(along.at(static_cast<double>(noise_from))) /
                               (-along.slope * nepers_per_db) -
                           count * fit.noise;
                };
                const auto [least, most] = std::ranges::minmax(tail->likely | std::views::transform(added));
                const double beyond = out.tail_level / (-line->slope * nepers_per_db);
                out.tail_scatter = std::hypot(0.5 * (most - least), tail->decay_scatter / tail->best.decay * beyond);
            }
        }
    }
    if (after == After::Unclear) {
        // Neither a noise nor a decay that goes on can be told in what follows, as in a file that sinks into its
        // rounding: nothing is taken out as noise, and the decay is integrated to the crossing, with what its line
        // would have added beyond it.
        out.tail_level = dsp::db_to_power(line->at(static_cast<double>(out.crossing)));
        out.tail_least = 1.0 / cut_guess_factor;
        out.tail_most = cut_guess_factor;
    } else if (after == After::Falling) {
        // The decay runs to the end of the response, and goes on past it along the tangent of its bend: the whole
        // response is integrated, and what the cut took off is added back from the level that tangent has at the end.
        // What the straight late slope would add back bounds, with it, the range each figure must hold over.
        out.crossing = length;
        const std::optional<LateDecay> late = late_decay_to_end(energy, *line);
        out.tail_known = late.has_value();
        // A cut is told by a fall to the file's end clear enough to read its late slope: a slow band's mode may fall a
        // few dB to the end of a file that holds a noise in every other band.
        if (can_tell && out.tail_known)
            out.ending.tells = ResponseEnding::Cut;
        const Line& slope = late ? late->bent : *line;
        out.late_decay_db_s = slope.slope * fs;
        // What the straight late line adds back, as a share of what the bent one does.
        const double straight = late ? dsp::db_to_power(late->straight.at(static_cast<double>(length)) -
                                                        slope.at(static_cast<double>(length))) *
                                           slope.slope / late->straight.slope
                                     : 1.0;
        // What the cut took off lies from the smaller of the two guesses to the most that the decay's bend lets it
        // hold, no less than the larger: a decay that can only slow down holds at least what its late slope goes on
        // to, and the bend's tangent, where it is steeper, comes of the levels' ups and downs. The energy added back
        // is the middle of that range, in its logarithm, so that a figure read with it lies as near those read at
        // either end; where the bend bounds nothing, it is the least, and no figure that it moves is read.
        // The band may go on as slowly as its own decay or a neighbour's shows, which a band read only through its
        // early fall, the direct sound's and the first reflections', is far steeper than: its filter's skirts take in
        // what the octaves beside it hold, and nothing of a far band's slower tail (the file's slowest band is the
        // bound only where neither the band nor its neighbours tell).
        const double least = std::min(1.0, straight);
        const double as_slow = slowest_beside < 0.0 ? slope.slope / slowest_beside : 1.0;
        const double most =
            std::max(cut_guess_over * std::max({1.0, straight, as_slow}), late ? late->most_over_bent : 1.0);
        const double middle = std::isfinite(most) ? std::sqrt(least * most) : least;
        out.tail_least = least / middle;
        out.tail_most = most / middle;
        out.tail_level = middle * dsp::db_to_power(slope.at(static_cast<double>(length)));
    }
    return out;
}

std::size_t response_end(dsp::SignalView ir) {
    const auto last = std::ranges::find_if(ir.rbegin(), ir.rend(), [](double sample) { return sample != 0.0; });
    return static_cast<std::size_t>(ir.rend() - last);
}

ResponseEnding file_ending(std::span<const BandEnding> bands) {
    // A cut ends every band at once, and past its crossing each band holds its decay going on, as the bands that fall
    // to the file's end show it: a room's decay bends and beats, and a band's may go on far slower than the line
    // through its early fall (an 11 x 8 x 4 m room's 250 Hz band holds within 3 dB over the last 0.1-0.16 s of a
    // file cut at a third or two thirds of its T30, where its line falls 11-21 dB, while the bands from 500 Hz up fall
    // to the end). A level tells a noise only where it falls short of what a decay along the slowest of its own line
    // and the lines of the bands falling to the end, `most_bend` times slower still, would fall over it.
    const double slowest = slowest_cut_decay(bands);
    const auto telling_a_noise = std::ranges::count_if(bands, [&](const BandEnding& band) {
        return band.tells == ResponseEnding::Noise &&
               band.held_fall_db < -(slowest < 0.0 ? std::max(band.decay_slope, slowest) : band.decay_slope) /
                                       most_bend * band.held_samples;
    });
    // A noise is broadband: it holds to the file's end in every band long enough for it. Where a single band holds a
    // level, told from its own decay or with no decay line drawn, while bands with no decay line that could hold one
    // fall to the file's end and none holds one, that level is the band's own ringing after a cut (a 10 m room cut at
    // a tenth of its T30: its 2 kHz band holds within its scatter over its last 50 ms, its 4 and 8 kHz bands fall).
    const auto holding = std::ranges::count_if(bands, &BandEnding::held_without_a_decay);
    const bool others_fall = std::ranges::any_of(bands, &BandEnding::fell_without_a_decay);
    // A band with no decay line drawn through it tells a noise by the same measure, against the bands falling to the
    // end alone: a coloured noise may bury a band whole (a rumble the low ones) and leave the others falling to the
    // end, and a file that some band falls to the end of may hold a noise all the same.
    const auto told_without_a_decay = std::ranges::count_if(bands, [&](const BandEnding& band) {
        return band.held_without_a_decay && slowest < 0.0 &&
               band.held_fall_db < -slowest / most_bend * band.held_samples;
    });
    if (told_without_a_decay > 0 || (telling_a_noise > 0 && !(telling_a_noise == 1 && holding == 0 && others_fall)))
        return ResponseEnding::Noise;
    if (std::ranges::any_of(bands, [](const BandEnding& band) { return band.tells == ResponseEnding::Cut; }))
        return ResponseEnding::Cut;
    return telling_a_noise + holding == 1 && others_fall ? ResponseEnding::Cut : ResponseEnding::Untold;
}

double slowest_cut_decay(std::span<const BandEnding> bands) {
    double slowest = -std::numeric_limits<double>::infinity();
    for (const BandEnding& band : bands)
        if (band.tells == ResponseEnding::Cut)
            slowest = std::max(slowest, band.decay_slope);
    return std::isfinite(slowest) ? slowest : 0.0;
}

BandEnding band_ending(dsp::SignalView band, std::size_t start, const FilterSpread& spread, double fs,
                       double bandwidth_hz, std::size_t padding) {
    const BandEnergy energy = band_energy(band, start, spread, padding);
    if (!energy.has_decay())
        return {};
    return lundeby_crossing(energy.whole(), fs, bandwidth_hz).ending;
}

BandResult analyse_band(dsp::SignalView band, std::size_t start, const FilterSpread& spread, double fs,
                        const OctaveBand& octave, std::size_t padding, bool own_decay,
                        std::span<const double> rounding_from, double undithered, ResponseEnding file,
                        double slowest_beside) {
    const double nominal_hz = octave.nominal_hz, bandwidth_hz = octave.bandwidth_hz();
    BandResult result{.centre_hz = nominal_hz};
    const BandEnergy band_energies = band_energy(band, start, spread, padding);
    if (!band_energies.has_decay())
        return result;
    const std::vector<double>& energy = band_energies.energy;
    const std::span<const double> decay = band_energies.decay();
    const double peak = std::ranges::max(decay);
    const std::span<const double> whole = band_energies.whole();
    NoiseCrossing crossing = lundeby_crossing(whole, fs, bandwidth_hz, file, slowest_beside);
    // Where the response ends, its noise or its decay's last level, set against what the rounding of the file's
    // samples puts into the band there: a decay rounded away to nothing ends at that rounding as well as one that
    // falls into it.
    const std::span<const double> rounding = rounding_from.subspan(std::min(start, rounding_from.size()));
    const std::size_t end_from = whole.size() - whole.size() / 10;
    result.noise_is_rounding =
        !whole.empty() && !(mean_from(whole, end_from) >
                            rounding_allowance * dithered_rounding *
                                rounding_mean(rounding, spread.reach + end_from, spread.reach + whole.size()));
    // In a file that sinks into its rounding, a band that ends at that rounding ends in it, a noise of the level the
    // rounding puts into the band, however little of it the file holds past the band's crossing with it.
    if (file == ResponseEnding::Rounded && result.noise_is_rounding && !crossing.noise_reached)
        crossing = known_noise_crossing(whole, fs, rounding_mean(rounding, spread.reach, spread.reach + whole.size()));
    result.ends_in_decay = !crossing.noise_reached;
    result.rounded_away = result.ends_in_decay && file == ResponseEnding::Rounded;

    // The Schroeder integral up to the crossing, with the noise taken out (Chu) and what the late decay would have
    // added beyond it.
    const double tail = tail_energy(crossing, fs);
    std::vector<double> schroeder(crossing.crossing);
    double sum = tail;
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

    // A noise leaves a margin between the band's peak and itself. A decay cut short has none: its range is how far its
    // curve falls before the cut, under the start that each figure reads from.
    const auto range_db = [&](double reference) {
        return crossing.tail_known ? dsp::power_to_db(reference / std::max(tail, reference * 1e-30)) : 0.0;
    };
    result.margin_db = crossing.noise_reached ? dsp::power_to_db(peak / std::max(crossing.noise_energy, peak * 1e-30))
                                              : range_db(first);
    if (crossing.decay_range_db)
        result.margin_db = std::min(result.margin_db, *crossing.decay_range_db);
    // The curve, less the noise, is known to its scatter only: a decay time that `coverage` times its scatter, either
    // way, moves by more than `least_time_precision` is not known: the band would need to stand further over its
    // noise, by 10 dB for each tenfold of the error. EDT's is its line's (`fitted_time_scatter`), with the late decay
    // beyond the crossing known as a cut's guess is, to a factor of `cut_guess_factor` at `coverage` times its
    // scatter; T20's and T30's, the curve's moved either way by its scatter (`decay_curve_scatter`), which allows for
    // more than their line's: read by their line's, eight of some 3,000 T20s and T30s of four rooms over noises were
    // given 5.5 to 9.6 % off. Where the decay under the noise was fitted, what it adds back scatters with the fit,
    // alike in every level.
    const std::size_t own_end = std::min(whole.size(), crossing.meets_noise.value_or(whole.size()));
    CurveNoise curve_noise;
    std::vector<double> over(schroeder), under(schroeder);
    if (noise > 0.0) {
        curve_noise = {noise, fs / octave.statistical_bandwidth_hz(),
                       static_cast<double>(std::max<std::size_t>(crossing.noise_samples, 1)),
                       std::hypot((cut_guess_factor - 1.0) / coverage * tail, crossing.tail_scatter)};
        for (std::size_t i = 0; i < schroeder.size(); ++i) {
            const double scatter =
                std::hypot(decay_curve_scatter(static_cast<double>(schroeder.size() - i), schroeder[i] - tail,
                                               curve_noise.noise, curve_noise.per_band, curve_noise.noise_samples),
                           crossing.tail_scatter);
            over[i] += coverage * scatter;
            under[i] -= coverage * scatter;
        }
    }
    const auto imprecision = [&](DecayMetric metric, double reference, const DecayFit& fit, const FitRange& range) {
        if (metric == DecayMetric::Edt)
            return coverage * fitted_time_scatter(fit, schroeder, reference, fs,
                                                  fit.end < schroeder.size() ? schroeder[fit.end] - tail : 0.0,
                                                  curve_noise);
        double most = 0.0;
        for (const std::vector<double>* curve : {&over, &under}) {
            const double moved = (*curve)[0] - schroeder[0];
            const std::optional<double> other =
                decay_time_s(*curve, own_end, reference + moved, fs, range.from_db, range.to_db);
            most = std::max(most, other ? std::abs(*other / fit.time_s() - 1.0) : 1.0);
        }
        return most;
    };
    for (const DecayMetric metric : decay_metrics) {
        DecayTime& decay_time = result.decay[static_cast<std::size_t>(metric)];
        const FitRange range = fit_range(metric);
        const double reference = metric == DecayMetric::Edt ? with_direct : first;
        decay_time = {DecayStatus::TooLittleRange, 0.0, result.margin_db, needed_range_db(metric), range.to_db};
        if (!crossing.noise_reached)
            decay_time = {crossing.tail_known ? DecayStatus::ResponseEnds : DecayStatus::LateSlopeUnknown, 0.0,
                          range_db(reference), cut_range_db - range.to_db, range.to_db - cut_range_db};
        if (!own_decay) {
            decay_time.status = DecayStatus::OutsideBand;
            continue;
        }

        if (decay_time.margin_db < decay_time.needed_db || schroeder.empty())
            continue;
        decay_time.status = crossing.noise_reached ? DecayStatus::MeetsNoise : DecayStatus::ResponseEnds;
        decay_time.reached_db = range.to_db;
        if (const std::optional<DecayFit> fit =
                fit_decay(schroeder, own_end, reference, fs, range.from_db, range.to_db)) {
            const std::optional<double> time = fit->time_s();
            // The rounding of a file without dither may put up to `undithered` into the band at each sample, which
            // lifts each level of the fit by what it adds from there to the curve's end, most at the fit's end, where
            // the curve is least: the line's slope moves by the least-squares slope of those lifts, which must stay
            // under 5 % of its own. Read from the fit's end alone, the lift of the rounding past it, a small room's
            // 8 kHz T30 in a 16-bit file at -45 dBFS read 0.225 s for 0.206. Its cross term with the decay averages
            // out, for the error of a signal held on its codes is a staircase's, in quadrature with it.
            if (undithered > 0.0 && fit->end < schroeder.size()) {
                // The lifts run smoothly along the fit: a thousand of them or so give their slope.
                const std::size_t length = schroeder.size();
                const std::size_t step = std::max<std::size_t>(1, (fit->end - fit->begin) / lift_points);
                const std::optional<Line> lift = fit_line(0, (fit->end - 1 - fit->begin) / step, [&](std::size_t k) {
                    const std::size_t i = fit->begin + k * step;
                    const double added = undithered * static_cast<double>(length - i);
                    return std::pair(static_cast<double>(i) / fs,
                                     dsp::power_to_db(1.0 + added / std::max(schroeder[i], 1e-300)));
                });
                const double moved = lift ? std::abs(lift->slope) / (least_time_precision * -fit->line.slope) : 0.0;
                if (moved > 1.0) {
                    // How far the decay stands over the rounding past its fit, and how much further it would need
                    // to: the lifts shrink with the rounding's share.
                    const double over_db = -dsp::power_to_db(undithered * static_cast<double>(length - fit->end) /
                                                             std::max(schroeder[fit->end], 1e-300));
                    decay_time = {DecayStatus::TooLittleRange,
                                  0.0,
                                  over_db,
                                  std::ceil(over_db + dsp::power_to_db(moved)),
                                  range.to_db,
                                  RangeNeed::Rounding};
                    continue;
                }
            }
            if (const double imprecise = noise > 0.0 ? imprecision(metric, reference, *fit, range) : 0.0;
                imprecise > least_time_precision) {
                decay_time = {DecayStatus::TooLittleRange,
                              0.0,
                              result.margin_db,
                              std::ceil(result.margin_db + dsp::power_to_db(imprecise / least_time_precision)),
                              range.to_db,
                              RangeNeed::Scatter};
                continue;
            }
            decay_time.status =
                bandwidth_hz * *time < least_bandwidth_time ? DecayStatus::Lengthened : DecayStatus::Valid;
            decay_time.time_s = *time;
            // What the cut took off decides whether a time is the room's; one that the band filter's own ringing
            // may have lengthened is the filter's, and marked so, whatever followed the cut.
            if (!crossing.noise_reached && decay_time.status == DecayStatus::Valid &&
                !guess_holds(*time, least_time_precision * *time, crossing, [&](double scale) {
                    return decay_time_s(schroeder, whole.size(), reference, fs, range.from_db, range.to_db,
                                        (scale - 1.0) * tail);
                }))
                decay_time = {DecayStatus::CutTooSoon, 0.0, decay_time.margin_db, decay_time.needed_db, range.to_db};
        }
    }
    // Clarity counts the whole direct sound, with its times from the direct sound's centre. A response that ends
    // before a limit, whatever zeros pad it, has no energy after it to weigh the early against: the figures read none.
    // Nor does one cut in its decay where what the cut took off would weigh too much against its late energy.
    const double zero = static_cast<double>(spread.reach) - spread.delay;
    result.after_direct_s = (static_cast<double>(saturating_sub(energy.size(), padding)) - zero) / fs;
    if (nominal_hz < clarity_from_hz || crossing.crossing == 0 || result.after_direct_s < c50_limit_s)
        return result;
    if (crossing.noise_reached ? result.margin_db < clarity_range_db : !crossing.tail_known) {
        result.clarity_outside_band = !own_decay;
        result.clarity_cut_short = own_decay && !crossing.noise_reached;
        if (own_decay && crossing.noise_reached)
            result.clarity_needed_db = clarity_range_db;
        return result;
    }
    NoiseCrossing from_start = crossing;
    from_start.crossing += energy.size() - decay.size();
    const ClarityReading reading =
        clarity_of(energy, from_start, zero, fs, octave.statistical_bandwidth_hz(), result.after_direct_s, rounding);
    result.clarity_empty_after_s = reading.empty_after_s;
    // A band whose late energy lies outside it weighs its direct sound against what its filter's skirts pass: no
    // figure, unless nothing follows 50 ms at all, which says more.
    if (!own_decay && reading.empty_after_s != c50_limit_s) {
        result.clarity_outside_band = true;
        return result;
    }
    result.clarity = reading.clarity;
    result.clarity_cut_short = reading.cut_short;
    result.c80_withheld_for_noise = reading.c80_for_noise;
    result.ts_withheld_for_noise = reading.ts_for_noise;
    // The scatter is the noise's: 10 dB further over it for each tenfold of the error.
    if (reading.imprecision > 0.0)
        result.clarity_needed_db = std::ceil(result.margin_db + dsp::power_to_db(std::min(reading.imprecision, 1e6)));
    return result;
}

} // namespace korvel::acoustics
