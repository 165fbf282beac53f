#include "app/measurements/import_checks.h"

#include "acoustics/room/octave_bands.h"
#include "acoustics/splice/matching.h"
#include "base/language.h"
#include "base/log.h"
#include "base/numeric.h"
#include "capture/capture_result.h"
#include "dsp/design/linear_system.h"
#include "dsp/signal/direct_sound.h"
#include "dsp/signal/sample_grid.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"
#include "project/limits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <functional>
#include <limits>
#include <numbers>
#include <numeric>
#include <span>

namespace korvel::app {
namespace {

/// A response's delay is where its main peak comes: the top of its direct sound, found as the room analysis finds it,
/// over a background that the file holds ahead of it (a rumble, a hum, a noise) whose crests may be larger than it.
constexpr double refused_peak_ms = 200.0;
constexpr double warned_peak_ms = 20.0;
constexpr std::size_t level_fft_len = 1024;
/// Two equal samples at the top of a file, in a row or apart, are more than a band-limited response has there.
constexpr std::size_t clipped_run = 2;
/// A run is judged against this many samples on each side of it at least, and as many as it holds.
constexpr std::size_t least_side_samples = 4;
/// The fewest codes of a file of integers that its top must stand over for three samples or more on one code to tell
/// of clipping by themselves. Under it such a run is clipped where its sides' curvature rises over it, or where it has
/// sides and does not stand over them as a step up and down does.
constexpr double least_top_codes = 4096.0;
/// A pair on one code tells of clipping by itself where an unclipped peak between its samples would leave them there
/// less often than this (`held_by_chance`): slopes of 2,000 codes a sample about it, as a fast arrival's at
/// some 2^11 codes has. Under it, a slow crest's wiggle leaves pairs on one code often enough.
constexpr double pair_chance = 1e-3;
/// How far, in codes of the file, a smooth top may stand from the parabola of its sides.
constexpr double smooth_top_codes = 2.0;
/// Lone samples on the top value are clipping where chance would put so many there in one file in ten thousand.
constexpr double piled_top_chance = 1e-4;
/// The file's values just under its top are read over this many samples where fewer than `least_tail_fit` lie within
/// 6 dB of it.
constexpr std::size_t density_samples = 8;
/// The shape of the tail under the top is fitted over at most `most_tail_fit` of the values under it, and over at
/// least `least_tail_fit`.
constexpr std::size_t least_tail_fit = 16;
constexpr std::size_t most_tail_fit = 32;
/// The offset must stand this far over the spread of the samples about it, and be no less than -80 dB re the peak.
constexpr double offset_over_noise = 4.0;
constexpr double least_offset_db = -80.0;
/// How far the mean of one of the last three tenths may stand from the last one's, as a fraction of it.
constexpr double offset_steadiness = 0.1;
constexpr std::size_t least_tail_samples = 64;

/// The coarsest step of the file's codes.
constexpr int coarsest_code_bits = 16;

/// The coarsest power of two of which every sample is a whole number, no coarser than a 16-bit code.
double dyadic_code(dsp::SignalView samples) {
    int lowest = 1 - coarsest_code_bits;
    for (const double sample : samples) {
        if (sample == 0.0)
            continue;
        // |sample| = m 2^e with m in [1/2, 1): its lowest bit is that of the 53-bit integer m 2^53.
        int exponent = 0;
        const double mantissa = std::frexp(std::abs(sample), &exponent);
        const auto digits = static_cast<std::uint64_t>(std::ldexp(mantissa, std::numeric_limits<double>::digits));
        lowest = std::min(lowest, exponent - std::numeric_limits<double>::digits + std::countr_zero(digits));
    }
    return std::ldexp(1.0, lowest);
}

/// The step between the values the file holds. A converter's samples saved as floats or in a wider integer keep its
/// codes, and a generator that computes in 24 or 25 bits and writes floats keeps those: the coarsest power of two of
/// which every sample is a whole number, no coarser than a 16-bit code, as a file of integers holds its own codes or
/// coarser ones. A gain after the rounding (a normalised or calibrated file) scales the codes to a step that is no
/// power of two: the file's samples still lie on it, and its rounding is that step's.
double file_code(dsp::SignalView samples) {
    const double dyadic = dyadic_code(samples);
    const std::optional<double> grid = dsp::sample_grid_step(samples);
    return grid && *grid > dyadic ? *grid : dyadic;
}

/// The parabola fitted by least squares to the samples of `sign` on both sides of the run [start, end), as many on each
/// side as the run holds and `least_side_samples` at least, in x from -1 to 1 over that window about the run's middle.
struct SideParabola {
    double a = 0.0, b = 0.0, c = 0.0;
    double middle = 0.0, half_width = 0.0;
    std::size_t first = 0, last = 0;

    double at(std::size_t i) const {
        const double x = (static_cast<double>(i) - middle) / half_width;
        return a + b * x + c * x * x;
    }
};

std::optional<SideParabola> side_parabola(dsp::SignalView samples, std::size_t start, std::size_t end, double sign) {
    const std::size_t side = std::max(end - start, least_side_samples);
    if (start < side || samples.size() - end < side)
        return std::nullopt;
    // The sides lie symmetric about x = 0, so the odd sums of the least squares of y = a + b x + c x^2 vanish and b,
    // a and c part.
    SideParabola fit;
    fit.middle = 0.5 * static_cast<double>(start + end - 1);
    fit.half_width = static_cast<double>(side) + 0.5 * static_cast<double>(end - start);
    fit.first = start - side;
    fit.last = end + side;
    double x2 = 0.0, x4 = 0.0, y = 0.0, xy = 0.0, x2y = 0.0;
    for (const auto& [from, to] : {std::pair(fit.first, start), std::pair(end, fit.last)})
        for (std::size_t i = from; i < to; ++i) {
            const double x = (static_cast<double>(i) - fit.middle) / fit.half_width;
            const double value = sign * samples[i];
            x2 += x * x;
            x4 += x * x * x * x;
            y += value;
            xy += x * value;
            x2y += x * x * value;
        }
    const auto count = static_cast<double>(2 * side);
    const double determinant = count * x4 - x2 * x2;
    fit.c = (count * x2y - x2 * y) / determinant;
    fit.a = (x4 * y - x2 * x2y) / determinant;
    fit.b = xy / x2;
    return fit;
}

/// Whether the run [start, end) of samples of `sign` lies on the parabola of the samples on both sides of it, as the
/// broad top of a slow response does, within `tolerance`. A clipped top is flatter than the curve around it, which
/// would have gone on rising over the run.
bool is_smooth_top(dsp::SignalView samples, std::size_t start, std::size_t end, double sign, double tolerance) {
    const std::optional<SideParabola> fit = side_parabola(samples, start, end, sign);
    if (!fit || !(fit->c < 0.0))
        return false;
    for (std::size_t i = fit->first; i < fit->last; ++i)
        if (!(std::abs(fit->at(i) - sign * samples[i]) <= tolerance))
            return false;
    return true;
}

/// Whether a pair of equal samples of `sign` at [start, start + 2) was cut from a smooth top: the samples on both sides
/// lie on one parabola within `tolerance`, which rises over the pair by more than it. A pair on one code where the
/// sides do not join, as where a fast wiggle rides on a slow crest, is no curve that tells of a cut.
bool is_cut_smooth_top(dsp::SignalView samples, std::size_t start, double sign, double tolerance) {
    const std::size_t end = start + clipped_run;
    const std::optional<SideParabola> fit = side_parabola(samples, start, end, sign);
    if (!fit)
        return false;
    for (std::size_t i = fit->first; i < fit->last; ++i)
        if ((i < start || i >= end) && !(std::abs(fit->at(i) - sign * samples[i]) <= tolerance))
            return false;
    return fit->at(start) - sign * samples[start] > tolerance && fit->at(start + 1) - sign * samples[start] > tolerance;
}

/// The chance that an unclipped waveform left the samples of `sign` at [start, end) within `spread` of one another,
/// `spread` being what the file's rounding, and its dither where it has one, scatter a held level over: where it comes
/// in and goes out at slopes s1 and s2 a sample, the difference of two samples about its peak falls anywhere over
/// s1 + s2 as the peak moves between them, at a corner, and over half of it at the top of a parabola; each further
/// sample held within the spread is as unlikely again. A smooth crest that stays within the spread over a run leaves
/// it no faster than its curvature allows, some four spreads over the run's length a sample, which this chance never
/// calls unlikely; a waveform that rises into the run and falls out of it steeply was held there.
double held_by_chance(dsp::SignalView samples, std::size_t start, std::size_t end, double sign, double spread) {
    if (start == 0 || end >= samples.size())
        return 1.0;
    double level = 0.0;
    for (std::size_t i = start; i < end; ++i)
        level += sign * samples[i];
    level /= static_cast<double>(end - start);
    const double slopes = (level - sign * samples[start - 1]) + (level - sign * samples[end]);
    const double each = std::min(1.0, 2.0 * spread / std::max(slopes, spread));
    return std::pow(each, static_cast<double>(end - start - 1));
}

/// Where the three samples on each side of the run [start, end) of samples of `sign`, continued by their own parabola
/// one sample on, land, over the run's level: what the waveform's own curvature says the run's samples would be.
struct SideReach {
    double before = 0.0;
    double after = 0.0;
};

std::optional<SideReach> side_reach(dsp::SignalView samples, std::size_t start, std::size_t end, double sign) {
    if (start < 3 || samples.size() - end < 3)
        return std::nullopt;
    const auto y = [&](std::size_t i) { return sign * samples[i]; };
    const double top = y(start);
    return SideReach{3.0 * y(start - 1) - 3.0 * y(start - 2) + y(start - 3) - top,
                     3.0 * y(end) - 3.0 * y(end + 1) + y(end + 2) - top};
}

/// Where the five samples on each side of the sample at `at`, of `sign`, continued as the one sinusoid they lie on
/// over any constant one sample on, land over it, each with how far the rounding of the file's samples to `step` alone
/// may move it. The steps between a tone's samples are a sinusoid of its frequency whatever its offset, and keep
/// d[n + 1] = K d[n] - d[n - 1] with K = 2 cos(w), exactly, at any frequency and phase; K is fitted to the side's four
/// steps by least squares. A polynomial continued over the crest of a tone of w radians a sample overshoots it by
/// 1.5 w^4 of its amplitude, which at a few kHz is hundreds of codes; a sinusoid is exact there. Only where the two
/// middle steps of each side stand over their rounding: a crest too slow to turn within them says nothing of its
/// frequency. Samples on the file's top of either polarity (`on_top`) may be clipped, and tell nothing of the tone: a
/// side that holds one reads the tone's turn `period_turn` from the period the file repeats with, where it does,
/// from the three samples next to the crest, and says nothing else.
struct ToneReach {
    double before = 0.0;
    double after = 0.0;
    double before_rounding = 0.0;
    double after_rounding = 0.0;
};

/// The samples on each side of a crest that `tone_reach` reads.
constexpr std::size_t tone_side = 5;

bool has_tone_sides(dsp::SignalView samples, std::size_t at) {
    return at >= tone_side && samples.size() - at > tone_side;
}

/// The turn K = 2 cos(w) of a tone, and which samples lie on the file's top, that `tone_reach` reads beside a side's
/// own.
struct ToneCourse {
    std::function<bool(std::size_t)> on_top;
    std::optional<double> period_turn;
};

std::optional<ToneReach> tone_reach(dsp::SignalView samples, std::size_t at, double sign, double step,
                                    const ToneCourse& course) {
    constexpr std::size_t side = tone_side;
    if (!has_tone_sides(samples, at))
        return std::nullopt;
    const double top = sign * samples[at];
    // The side's samples outward from the top, y[0] next to it, and which of them lie on the top.
    using Side = std::array<double, side>;
    using Flags = std::array<bool, side>;
    const auto reach = [&](const Side& y, const Flags& topped) -> std::optional<double> {
        std::array<double, side - 1> d{};
        for (std::size_t i = 0; i + 1 < side; ++i)
            d[i] = y[i] - y[i + 1];
        if (course.period_turn && std::ranges::any_of(topped, std::identity{}) && !topped[0] && !topped[1] &&
            !topped[2])
            return y[0] + *course.period_turn * d[0] - d[1] - top;
        const double norm = d[1] * d[1] + d[2] * d[2];
        if (!(norm > 16.0 * step * step))
            return std::nullopt;
        const double k = (d[1] * (d[0] + d[2]) + d[2] * (d[1] + d[3])) / norm;
        return y[0] + k * d[0] - d[1] - top;
    };
    // How far half a step on each of the side's samples, and on the top's own, moves the reach, to first order.
    const auto rounding = [&](Side y, const Flags& topped, double at_reach) {
        double moved = 0.5 * step;
        for (double& value : y) {
            value += 0.5 * step;
            moved += std::abs(reach(y, topped).value_or(at_reach) - at_reach);
            value -= 0.5 * step;
        }
        return moved;
    };
    Side before{}, after{};
    Flags before_topped{}, after_topped{};
    for (std::size_t i = 0; i < side; ++i) {
        before[i] = sign * samples[at - 1 - i];
        after[i] = sign * samples[at + 1 + i];
        before_topped[i] = course.on_top && course.on_top(at - 1 - i);
        after_topped[i] = course.on_top && course.on_top(at + 1 + i);
    }
    const std::optional<double> from_before = reach(before, before_topped);
    const std::optional<double> from_after = reach(after, after_topped);
    if (!from_before || !from_after)
        return std::nullopt;
    return ToneReach{*from_before, *from_after, rounding(before, before_topped, *from_before),
                     rounding(after, after_topped, *from_after)};
}

/// How far the sides of a top may land from it by the rounding of their samples alone, in steps of the file: 3.5
/// for the seven samples of the extrapolation, half for the top's own.
constexpr double side_rounding_steps = 4.0;

/// How far rounding to the file's step alone may move a third difference, in steps: half a step on each of its four
/// samples, times 1 + 3 + 3 + 1; and a fourth, on each of its five, times 1 + 4 + 6 + 4 + 1.
constexpr double third_rounding_steps = 4.0;
constexpr double fourth_rounding_steps = 8.0;

/// How far the samples of `sign` two out from each side of the run [start, end) lie under it, and the most a curve
/// that rounding to `step` left flat over a run of its length reaches there on that side. Such a run lies where the
/// curve's parabola is within a step and a half of its top, which bounds its curvature k by k (run / 2)^2 / 2 <= 1.5
/// steps, and two samples out, its slope by k (run / 2 + 2); the slope read over two samples is within half a step of
/// the curve's. A waveform whose curvature itself turns near its top, as the wiggles of a room's response on a slow
/// crest do, leaves it sooner on one side: its cubic term c t^3 / 6 adds to the fall between run / 2 and run / 2 + 2,
/// c as large as the side's own third difference allows, which rounding may have read `third_rounding_steps` short
/// of it, and no more than the run's own flatness allows. A slow crest's curve between its samples is as smooth as they
/// are, so it too lies within a step over the run, from -h to h about its middle, h = (run - 1) / 2. The slope of a
/// crest whose top lies off the run's middle is any, and the least a cubic term swings there once the slope that
/// best evens it out is taken off is a quarter of c h^3 / 6 either way (the Chebyshev cubic): c h^3 / 12 <= 1 step.
/// A long flat run bends by little cubic. That holds where the file's samples are its curve `rounded` to their codes
/// and no more; a dithered file's samples scatter about it by the dither, and a run on one code there holds no curve
/// within a step: the crest is bounded as though its top lay mid-run, c h^3 / 6 <= 1 step, and the dithered stretch
/// about it is judged as a whole (`dithered_cut`).
struct SideFalls {
    double before = 0.0, after = 0.0;
    double most_before = 0.0, most_after = 0.0;
    /// The largest third difference the curve may have on each side, by the side's own and the run's flatness.
    double third_before = 0.0, third_after = 0.0;
};

std::optional<SideFalls> side_falls(dsp::SignalView samples, std::size_t start, std::size_t end, double sign,
                                    double step, bool rounded) {
    if (start < 4 || samples.size() - end < 4)
        return std::nullopt;
    const auto half = 0.5 * static_cast<double>(end - start);
    const double parabola = 2.0 * step * (3.0 * (half + 2.0) / (half * half) + 0.5);
    const double cubic_fall = (std::pow(half + 2.0, 3) - std::pow(half, 3)) / 6.0;
    const double run_reach = 0.5 * static_cast<double>(end - start - 1);
    const double flat_third = (rounded ? 12.0 : 6.0) * step / (run_reach * run_reach * run_reach);
    // The samples outward from the run, y(0) next to it.
    const auto third = [&](const auto& y) {
        return std::min(std::abs(y(0) - 3.0 * y(1) + 3.0 * y(2) - y(3)) + third_rounding_steps * step, flat_third);
    };
    const auto before = [&](std::size_t k) { return sign * samples[start - 1 - k]; };
    const auto after = [&](std::size_t k) { return sign * samples[end + k]; };
    const double third_before = third(before), third_after = third(after);
    return SideFalls{before(0) - before(2),
                     after(0) - after(2),
                     parabola + third_before * cubic_fall,
                     parabola + third_after * cubic_fall,
                     third_before,
                     third_after};
}

/// How far the curvature of each side of the run [start, end) of samples of `sign`, continued one sample on, may miss
/// the waveform there, `noise` being the step whose rounding alone would scatter a sample about its curve as far as
/// the file's rounding, and its dither where it has one, do. A parabola through three samples continued one sample on
/// misses by the next third difference, which lies within the side's own third difference and the change of it, the
/// fourth, where the side is smooth: the nearest fourth difference, or, read over `fourths` of them outward (as many as
/// share a sample with the side's third, `shared_fourths`), the largest, as a slow crest's wiggle turns its third
/// difference by as much from one sample to the next anywhere over them while one fourth difference alone may catch it
/// at rest. A fourth difference no larger than the noise alone puts in one (`fourth_rounding_steps`) does not tell
/// that the third stays put either. On a side that turns sharply, as at a fast arrival's onset, or that noise
/// roughens, they grow too large to tell anything.
struct SideMisses {
    double before = 0.0;
    double after = 0.0;
};

/// The fourth differences of a side that share a sample with its third difference.
constexpr std::size_t shared_fourths = 4;

std::optional<SideMisses> side_misses(dsp::SignalView samples, std::size_t start, std::size_t end, double sign,
                                      double noise, std::size_t fourths = 1) {
    const std::size_t side = fourths + 4;
    if (start < side || samples.size() - end < side)
        return std::nullopt;
    const double rounding = side_rounding_steps * noise;
    const double fourth_rounding = fourth_rounding_steps * noise;
    // The samples outward from the run, y(0) next to it.
    const auto miss = [&](const auto& y) {
        const double third = std::abs(y(0) - 3.0 * y(1) + 3.0 * y(2) - y(3));
        double turn = fourth_rounding;
        for (std::size_t k = 0; k < fourths; ++k)
            turn = std::max(turn, std::abs(y(k) - 4.0 * y(k + 1) + 6.0 * y(k + 2) - 4.0 * y(k + 3) + y(k + 4)));
        return third + turn + rounding;
    };
    return SideMisses{miss([&](std::size_t k) { return sign * samples[start - 1 - k]; }),
                      miss([&](std::size_t k) { return sign * samples[end + k]; })};
}

/// Whether the run [start, end) of samples of `sign` is the top of a slow response that rounding to `step`, the
/// file's quantisation step, left flat: the waveform's own curvature on both sides leads into the run's level and no
/// higher (`side_reach`): a clipped side rises over it. A pair's sides lead to it within their rounding, as a fast
/// arrival's, which falls short of it or rises far over it, do not. A run of more than two samples falls away no
/// faster than its flatness allows (`side_falls`), a steeper side being cut off by the run; a parabola continued one
/// sample past its side misses the curve by the curve's third difference there, which the same bound holds, so each
/// side's reach lands within that and its rounding of the run, where the file is its curve `rounded` and no more. A
/// side that falls short of the run may do so by as much as its next third difference, which lies within its own and
/// the turn of it (`side_misses`): a slow crest whose wiggle bends one side down a few codes before it reaches the
/// run's code is its top rounded, however many samples share the code, while a clip leaves its sides rising over it.
/// A dithered file's sides scatter about their curve, and are held to their rounding.
bool is_rounded_top(dsp::SignalView samples, std::size_t start, std::size_t end, double sign, double step,
                    bool rounded) {
    const std::optional<SideReach> reach = side_reach(samples, start, end, sign);
    const double rounding = side_rounding_steps * step;
    if (!reach)
        return false;
    if (end - start == clipped_run)
        return std::abs(reach->before) <= rounding && std::abs(reach->after) <= rounding;
    const std::optional<SideFalls> falls = side_falls(samples, start, end, sign, step, rounded);
    if (!falls || falls->before > falls->most_before || falls->after > falls->most_after)
        return false;
    if (!rounded)
        return std::abs(reach->before) <= rounding && std::abs(reach->after) <= rounding;
    // A side that rises over the run is held to its third difference; one that falls short of it turned down on its
    // own, by as much as it may miss (`side_misses`).
    const std::optional<SideMisses> misses = side_misses(samples, start, end, sign, step);
    return misses && reach->before <= rounding + falls->third_before && reach->after <= rounding + falls->third_after &&
           reach->before >= -misses->before && reach->after >= -misses->after;
}

/// Whether both sides of the run [start, end) of more than two samples of `sign` fall away faster than a curve that
/// rounding left flat over it can (`side_falls`): the waveform came in rising and went out falling, and was cut
/// between. Noise that rides on a slow top roughens one side past the bound by chance more often than both.
bool is_cut_on_both_sides(dsp::SignalView samples, std::size_t start, std::size_t end, double sign, double step,
                          bool rounded) {
    const std::optional<SideFalls> falls = side_falls(samples, start, end, sign, step, rounded);
    return end - start > clipped_run && falls && falls->before > falls->most_before && falls->after > falls->most_after;
}

/// The samples on each side of a run that the curve through them is fitted to, at least, and as many as the run holds.
constexpr std::size_t curve_side_samples = 6;
/// The degree of the curve fitted about a run: a quartic follows a band-limited top as sharp as a fast arrival's,
/// whose overshoot a parabola would take for a cut, and carries on over a gap of a few samples.
constexpr std::size_t curve_degree = 4;
/// How many standard errors the curve must stand over the run, or under it, to tell.
constexpr double curve_errors = 5.0;
/// The largest scatter of the sides about their curve, in codes of the file, for the curve to say that it reaches
/// the run's level: six times what rounding and dither leave on a sample. About a rougher top, as a fast arrival's at
/// a few samples a period, the curve is no waveform's own, and a run is judged by its sides' reach and its codes.
constexpr double curve_scatter_codes = 3.0;

/// What the waveform through the samples on both sides of a run on the top says of the run.
enum class RunCurve {
    Cut,     ///< it would have risen over the run: clipping held it there
    Reached, ///< it leads to the run's level, within what its samples can tell
    Under,   ///< it stands under the run, as a step up and down or a pulse does
    Untold,  ///< the file ends too near the run, or its sides scatter too far about their curve, to tell
};

/// The curve through the samples of `sign` on both sides of the run [start, end), `side` on each side (as many as the
/// run holds and `curve_side_samples` at least, unless told), fitted by least squares with a polynomial of
/// `curve_degree`, read at the run's samples against their level. The scatter of the sides about it, and never less
/// than the file's rounding to `step`, is what the samples can tell of it: the run tells of a cut where the curve
/// stands over one of its samples by more than `curve_errors` of the scatter that the fit and a sample of its own carry
/// there, and under it where it stands so under all of them. A clipped waveform, whatever its level and however many
/// samples it held flat, would have gone on over its top; an unclipped one reaches its top on its own curve, however
/// many samples rounding leaves on one code, and noise on its sides widens what they can tell rather than cutting it.
RunCurve curve_over_run(dsp::SignalView samples, std::size_t start, std::size_t end, double sign, double step,
                        std::size_t side) {
    if (start < side || samples.size() - end < side)
        return RunCurve::Untold;
    constexpr std::size_t terms = curve_degree + 1;
    const double middle = 0.5 * static_cast<double>(start + end - 1);
    const double half_width = static_cast<double>(side) + 0.5 * static_cast<double>(end - start);
    const auto powers = [&](std::size_t i) {
        std::vector<double> row(terms);
        const double x = (static_cast<double>(i) - middle) / half_width;
        double power = 1.0;
        for (double& value : row) {
            value = power;
            power *= x;
        }
        return row;
    };
    const double top = sign * samples[start];
    dsp::MatrixRows normal(terms, std::vector<double>(terms, 0.0));
    std::vector<double> moments(terms, 0.0);
    const std::array sides{std::pair(start - side, start), std::pair(end, end + side)};
    for (const auto& [from, to] : sides)
        for (std::size_t i = from; i < to; ++i) {
            const std::vector<double> row = powers(i);
            for (std::size_t r = 0; r < terms; ++r) {
                moments[r] += row[r] * (sign * samples[i] - top);
                for (std::size_t c = 0; c < terms; ++c)
                    normal[r][c] += row[r] * row[c];
            }
        }
    const std::optional<std::vector<double>> fit = dsp::solve_linear_system(normal, moments);
    if (!fit)
        return RunCurve::Untold;
    const auto curve = [&](const std::vector<double>& row) {
        double value = 0.0;
        for (std::size_t r = 0; r < terms; ++r)
            value += (*fit)[r] * row[r];
        return value;
    };
    double squares = 0.0;
    for (const auto& [from, to] : sides)
        for (std::size_t i = from; i < to; ++i) {
            const double residual = curve(powers(i)) - (sign * samples[i] - top);
            squares += residual * residual;
        }
    // Rounding to the step scatters a sample by step / sqrt(12) at least.
    const auto freedom = static_cast<double>(2 * side - terms);
    const double scatter = std::max(squares / freedom, step * step / 12.0);
    bool over = false, under = true;
    double widest = 0.0;
    for (std::size_t i = start; i < end; ++i) {
        const std::vector<double> row = powers(i);
        const std::optional<std::vector<double>> spread = dsp::solve_linear_system(normal, row);
        if (!spread)
            return RunCurve::Untold;
        double leverage = 0.0;
        for (std::size_t r = 0; r < terms; ++r)
            leverage += row[r] * (*spread)[r];
        const double error = curve_errors * std::sqrt(scatter * (1.0 + leverage)) + 0.5 * step;
        // A run on one code stands at the top; a dithered one scatters about its level, each sample by its own noise.
        const double rise = curve(row) - (sign * samples[i] - top);
        widest = std::max(widest, error);
        over = over || rise > error;
        under = under && rise < -error;
    }
    if (over)
        return RunCurve::Cut;
    if (under)
        return RunCurve::Under;
    return scatter <= curve_scatter_codes * curve_scatter_codes * step * step ? RunCurve::Reached : RunCurve::Untold;
}

RunCurve curve_over_run(dsp::SignalView samples, std::size_t start, std::size_t end, double sign, double step) {
    return curve_over_run(samples, start, end, sign, step, std::max(end - start, curve_side_samples));
}

/// Whether the curve through the sides of the stretch [start, end) of samples of `sign` rises over it
/// (`curve_over_run`), read over sides as long as the stretch or over shorter ones, halved down to
/// `curve_side_samples`. A waveform held for hundreds of samples comes into its stretch and leaves it on sides that
/// no one quartic follows that far out, a fast rise and a slow decay: their scatter about it hides any cut. Nearer
/// the stretch, over the scale of the waveform's own curvature, the quartic follows them, and its errors, which grow
/// as the sides shorten, say how far it may stand over the stretch by chance. An unclipped crest that a dither leaves
/// flat is read as its sides lead at every scale.
bool is_cut_by_shorter_sides(dsp::SignalView samples, std::size_t start, std::size_t end, double sign, double step) {
    for (std::size_t side = std::max(end - start, curve_side_samples);; side = std::max(side / 2, curve_side_samples)) {
        if (curve_over_run(samples, start, end, sign, step, side) == RunCurve::Cut)
            return true;
        if (side == curve_side_samples)
            return false;
    }
}

/// Whether a lone sample at the file's top at `at`, of `sign`, was cut there: on both its sides the waveform is one
/// curve, whose own course leads to the same value within their rounding, and that value rises over the sample by
/// more than it. The curve is the sinusoid the sides lie on, as a clipped tone's do, or else the parabola of each side,
/// as a clipped fast arrival's sides, which are no one tone, lie on it near its top; the polynomial overshoots a tone's
/// crest, which its sinusoid leads to. A peak that the file reached itself is as high as its sides lead, or higher (a
/// sharp one); and where the sides lead apart, as in noise, the samples are no curve that tells of the one between
/// them.
bool is_cut_sample(dsp::SignalView samples, std::size_t at, double sign, double step, const ToneCourse& course) {
    // Too near the file's ends, the sample may be a tone's crest, which no polynomial tells.
    if (!has_tone_sides(samples, at))
        return false;
    const std::optional<ToneReach> tone = tone_reach(samples, at, sign, step, course);
    const bool over_tone = tone && tone->before > tone->before_rounding && tone->after > tone->after_rounding;
    if (over_tone && std::abs(tone->before - tone->after) <= tone->before_rounding + tone->after_rounding)
        return true;
    const std::optional<SideReach> reach = side_reach(samples, at, at + 1, sign);
    const double rounding = side_rounding_steps * step;
    return reach && reach->before > rounding && reach->after > rounding &&
           std::abs(reach->before - reach->after) <= rounding && (!tone || over_tone);
}

/// Whether a lone sample at the file's top at `at`, of `sign`, is the crest of the sinusoid its sides lie on, within
/// their rounding: the waveform's own peak, as a tone's, which clipping did not move.
bool is_tone_crest(dsp::SignalView samples, std::size_t at, double sign, double step, const ToneCourse& course) {
    const std::optional<ToneReach> tone = tone_reach(samples, at, sign, step, course);
    return tone && std::abs(tone->before) <= tone->before_rounding && std::abs(tone->after) <= tone->after_rounding;
}

/// How far the sextic through the three samples on each side of the one at `at` reaches over it, and how far that
/// reach may miss the waveform, read from the waveform's own sixth differences beside it: a sample cut short of a
/// peak that the sides lead to, which is sharper than their parabolas follow. The sextic's reach, 0.75, -0.3 and 0.05
/// of the samples one, two and three out on each side, less the sample, is a twentieth of the sixth difference about
/// it, which for a smooth waveform is its sixth derivative: as small at a fast arrival's peak as a few samples out,
/// turned under the crest at the top of a tone, and no rougher at the top of a noise than beside it. Each side's are
/// read over four places outward from four samples out, which hold no sample next to the top; twice the largest of
/// them, a tenth of its sixth difference, is the miss. Rounding alone moves the reach by half a step on each of its
/// seven samples, 1.6 steps at most, and a dither of two codes' width by twice that: within `side_rounding_steps` of
/// `noise`, the step whose rounding scatters a sample as far as the file's noise does.
struct SexticReach {
    double over = 0.0;
    double miss = 0.0;
};

/// The samples on each side of a top that `sextic_reach` reads: its sixth differences out to seven samples.
constexpr std::size_t sextic_side = 10;

std::optional<SexticReach> sextic_reach(dsp::SignalView samples, std::size_t at, double sign, double noise) {
    if (at < sextic_side || samples.size() - at <= sextic_side)
        return std::nullopt;
    const auto y = [&](std::size_t i) { return sign * samples[i]; };
    constexpr std::array<double, 3> reach_weights{0.75, -0.3, 0.05};
    constexpr std::array<double, 7> sixth_weights{1.0, -6.0, 15.0, -20.0, 15.0, -6.0, 1.0};
    double over = -y(at);
    for (std::size_t k = 1; k <= reach_weights.size(); ++k)
        over += reach_weights[k - 1] * (y(at - k) + y(at + k));
    const auto sixth = [&](std::size_t middle) {
        double sum = 0.0;
        for (std::size_t i = 0; i < sixth_weights.size(); ++i)
            sum += sixth_weights[i] * y(middle + i - 3);
        return std::abs(sum);
    };
    double largest_sixth = 0.0;
    for (std::size_t out = 4; out + 3 <= sextic_side; ++out)
        largest_sixth = std::max({largest_sixth, sixth(at - out), sixth(at + out)});
    return SexticReach{over, side_rounding_steps * noise + 0.1 * largest_sixth};
}

/// Whether the lone sample at `at`, of `sign`, was cut from a peak sharper than its sides' parabolas follow: both of
/// them rise over it by more than rounding to `noise` moves them (`side_reach`), as a clipped peak's do, and the
/// sextic through both sides, which follows the peak, reaches over it by more than it may miss (`sextic_reach`). A
/// corner two or three samples out, as a square wave's edge, turns the sextic over a level it was never cut from
/// while its sixth differences four out and beyond say little of it; the parabola of the level's own flat side
/// leads to the sample, not over it.
bool is_cut_under_its_sextic(dsp::SignalView samples, std::size_t at, double sign, double noise) {
    const std::optional<SideReach> sides = side_reach(samples, at, at + 1, sign);
    const double rounding = side_rounding_steps * noise;
    if (!sides || !(sides->before > rounding && sides->after > rounding))
        return false;
    const std::optional<SexticReach> reach = sextic_reach(samples, at, sign, noise);
    return reach && reach->over > reach->miss;
}

/// Whether the curvature of one side of the run [start, end) of samples of `sign`, continued one sample on, rises over
/// the run by more than it may miss there (`side_misses`), the waveform going on over the run's level: by more than its
/// nearest turn allows where the other side's rises over the run too, by more than its rounding, and by more than its
/// largest turn over the side (`shared_fourths`) where the other side only does not fall short of the run by more than
/// it may miss. One side alone, against a slow crest's wiggle that may turn it at the run as it turns anywhere near,
/// tells less than two that agree.
bool is_cut_by_a_side(dsp::SignalView samples, std::size_t start, std::size_t end, double sign, double noise) {
    const std::optional<SideReach> reach = side_reach(samples, start, end, sign);
    const std::optional<SideMisses> misses = side_misses(samples, start, end, sign, noise);
    if (!reach || !misses)
        return false;
    const double rounding = side_rounding_steps * noise;
    if ((reach->before > misses->before && reach->after > rounding) ||
        (reach->after > misses->after && reach->before > rounding))
        return true;
    const std::optional<SideMisses> turns = side_misses(samples, start, end, sign, noise, shared_fourths);
    return turns && ((reach->before > turns->before && reach->after > -misses->after) ||
                     (reach->after > turns->after && reach->before > -misses->before));
}

/// Whether the curvature of either side of the run [start, end) of samples of `sign`, continued one sample on, rises
/// over the run by more than it may miss there (`side_misses`): a waveform that comes to the run's level from both
/// sides, or falls short of it, was not held there, however many samples share its code.
bool goes_over_from_a_side(dsp::SignalView samples, std::size_t start, std::size_t end, double sign, double noise) {
    const std::optional<SideReach> reach = side_reach(samples, start, end, sign);
    const std::optional<SideMisses> misses = side_misses(samples, start, end, sign, noise);
    return reach && (!misses || reach->before > misses->before || reach->after > misses->after);
}

/// Whether the run [start, end) of samples of `sign` stands over both its sides' curvature by more than their
/// rounding, as a step up and down does: a waveform clipped there would have risen into it.
bool is_raised_run(dsp::SignalView samples, std::size_t start, std::size_t end, double sign, double step) {
    const std::optional<SideReach> reach = side_reach(samples, start, end, sign);
    const double rounding = side_rounding_steps * step;
    return reach && reach->before < -rounding && reach->after < -rounding;
}

/// Whether the run [start, end) of samples of `sign` was cut there: the curvature of both its sides rises over it by
/// more than their rounding, where an unclipped peak between two samples falls away on both.
bool is_cut_run(dsp::SignalView samples, std::size_t start, std::size_t end, double sign, double step) {
    const std::optional<SideReach> reach = side_reach(samples, start, end, sign);
    const double rounding = side_rounding_steps * step;
    return reach && reach->before > rounding && reach->after > rounding;
}

/// Whether the run [start, end) of samples of `sign` is a level held by design, as a square wave, a pulse, a step or a
/// held constant holds it, rather than a waveform held at a level it wanted to pass: on each side that the file has,
/// the run jumps by more than `rounding` from a level that is held too, the sample next to it equal to the one beyond
/// it where the file has one, as a square wave's edge jumps from its other level and a pulse from silence. A clipped
/// waveform comes into its run and leaves it on its way: the sample next to the run moves from the one beyond it, since
/// a waveform that stays put there cannot reach the run in one sample. A file that is the run alone has no slope at
/// all. Two equal samples are what a filter that averages two leaves of a pulse: a held level lasts longer, unless the
/// file's own start or end cuts it.
bool is_held_level(dsp::SignalView samples, std::size_t start, std::size_t end, double sign, double rounding) {
    const auto y = [&](std::size_t i) { return sign * samples[i]; };
    // The sample next to the run, and the one beyond it where the file has one.
    const auto held_side = [&](std::size_t next, std::optional<std::size_t> beyond) {
        return y(start) - y(next) > rounding && (!beyond || samples[next] == samples[*beyond]);
    };
    const std::size_t after = samples.size() - end;
    return (end - start > clipped_run || start == 0 || after == 0) &&
           (start == 0 || held_side(start - 1, start >= 2 ? std::optional(start - 2) : std::nullopt)) &&
           (after == 0 || held_side(end, after >= 2 ? std::optional(end + 1) : std::nullopt));
}

/// How far under a dithered level's top, in steps of the file, the samples about it lie, and over how many samples on
/// each side of a run they are read.
constexpr double plateau_steps = 3.0;
constexpr std::size_t plateau_samples = 8;

/// Whether the samples within `least_side_samples` of the run [start, end) hold only the run's value and one other,
/// more than `rounding` from it, each within `spread` (the dither of a dithered file): an edge between the two levels
/// of a square wave or a pulse train, however few samples either lasts, with a gap of more than `rounding` between
/// the two. A clipped waveform comes into its run through values of its own, however slowly it does.
bool is_two_level_edge(dsp::SignalView samples, std::size_t start, std::size_t end, double rounding, double spread) {
    const double level = samples[start];
    const std::size_t first = start - std::min(start, least_side_samples);
    const std::size_t last = std::min(samples.size(), end + least_side_samples);
    std::optional<double> other;
    // The widest the run's level spreads, and the nearest the other comes to it: a jump leaves a gap between them.
    double level_spread = 0.0, nearest_other = std::numeric_limits<double>::infinity();
    for (std::size_t i = first; i < last; ++i) {
        const double from_level = std::abs(samples[i] - level);
        if (from_level <= spread) {
            level_spread = std::max(level_spread, from_level);
            continue;
        }
        if (other ? !(std::abs(samples[i] - *other) <= spread) : !(from_level > rounding + spread))
            return false;
        if (!other)
            other = samples[i];
        nearest_other = std::min(nearest_other, from_level);
    }
    return other && nearest_other - level_spread > rounding;
}

/// Whether the run [start, end) of samples of `sign` is the top of a level that dither leaves rough: on each side the
/// samples up to `plateau_samples` out lie within `plateau_steps` of `step` under it, at least two of them, unless a
/// jump nearer leaves the level for another flat one, as at a square wave's edge, or the file ends. A clipped waveform
/// that stays this near its run is slow, and holds far more samples on it than on the values under it, which the lone
/// samples' count tells; a dithered level reaches its top code as often as chance puts it there.
bool is_dithered_level(dsp::SignalView samples, std::size_t start, std::size_t end, double sign, double step) {
    const double near = plateau_steps * step;
    const double top = sign * samples[start];
    const auto inside = [&](std::ptrdiff_t i) { return i >= 0 && i < std::ssize(samples); };
    const auto at = [&](std::ptrdiff_t i) { return samples[static_cast<std::size_t>(i)]; };
    bool rough = false;
    const auto side = [&](std::ptrdiff_t from, std::ptrdiff_t direction) {
        std::size_t count = 0;
        std::ptrdiff_t i = from;
        for (; inside(i) && count < plateau_samples && top - sign * at(i) <= near; i += direction)
            ++count;
        rough = rough || count >= 2;
        if (count >= 2 || !inside(i))
            return true;
        const std::ptrdiff_t next = i + direction;
        return inside(next + direction) && std::abs(at(i) - at(next)) <= near &&
               std::abs(at(next) - at(next + direction)) <= near;
    };
    // On one side at least, the level itself: a run between two jumps is a level held by design or none.
    return side(static_cast<std::ptrdiff_t>(start) - 1, -1) && side(static_cast<std::ptrdiff_t>(end), 1) && rough;
}

/// The fewest levels of one or two samples, each an edge between two levels, that tell of a square wave or a pulse
/// train: one or two equal pairs amid silence are what averaging two samples leaves of as many pulses, and are judged
/// as such.
constexpr std::size_t least_short_levels = 8;

/// How many runs of one or two samples at the file's top (`at_top`, of either sign) are edges between two levels.
std::size_t short_two_level_runs(dsp::SignalView samples, const std::function<bool(std::size_t, bool)>& at_top,
                                 double rounding, double spread) {
    std::size_t count = 0;
    for (std::size_t start = 0; start < samples.size(); ++start) {
        const bool negative = std::signbit(samples[start]);
        std::size_t end = start;
        while (end < samples.size() && at_top(end, negative))
            ++end;
        if (end > start && end - start <= clipped_run && is_two_level_edge(samples, start, end, rounding, spread))
            ++count;
        if (end > start)
            start = end - 1;
    }
    return count;
}

/// Whether the two samples from `start` stand midway in a peak that is the mirror of itself, within `tolerance`, over
/// `least_side_samples` on each side: the top of a band-limited symmetric pulse half a sample late, which holds two
/// equal samples, or a pulse delayed half a sample by linear interpolation (a first-order low-pass at a quarter of the
/// rate), two equal samples amid silence. A clipped arrival is cut where it was rising on one side and falling on the
/// other.
bool is_mirrored_pair(dsp::SignalView samples, std::size_t start, double tolerance) {
    if (start < least_side_samples || samples.size() - start - 2 < least_side_samples)
        return false;
    for (std::size_t k = 1; k <= least_side_samples; ++k)
        if (!(std::abs(samples[start - k] - samples[start + 1 + k]) <= tolerance))
            return false;
    return true;
}

/// The density at `top`, in values per unit, of the `tail` values that lie over `floor` and under `top`, fitted as a
/// density that falls as exp(-a (x - floor)) over [floor, top], a >= 0, by its mean (its maximum likelihood). A noise's
/// tail falls towards its top, a normal one ever faster: the mean density over the values under the top overstates
/// the density at it, and where the file was clipped, at the top that the clipping set, more than where the top is
/// the file's own peak. A tail that does not fall, as a uniform noise's, has its mean density there.
double tail_density_at_top(std::span<const double> tail, double floor, double top) {
    const double width = top - floor;
    double mean = 0.0;
    for (const double value : tail)
        mean += (value - floor) / width;
    mean /= static_cast<double>(tail.size());
    // The mean of (x - floor) / width under the fitted density: 1 / a - 1 / (e^a - 1), from 1/2 at a = 0 down to 0.
    const auto mean_of = [](double a) { return a < 1e-6 ? 0.5 - a / 12.0 : 1.0 / a - 1.0 / std::expm1(a); };
    double a = 0.0;
    if (mean < 0.5) {
        double low = 0.0, high = 2.0 / std::max(mean, 1e-9) + 1.0;
        for (int i = 0; i < 100; ++i) {
            a = 0.5 * (low + high);
            (mean_of(a) > mean ? low : high) = a;
        }
    }
    const double at_top = a < 1e-6 ? 1.0 : a / std::expm1(a);
    return static_cast<double>(tail.size()) * at_top / width;
}

/// The chance that `count` samples of a file share its top value by chance alone: that the others fall on it as often
/// as the file's own tail puts values on one value of `step` there (a Poisson law). The tail's density at the top is
/// fitted from the `most_tail_fit` largest values under the top within 6 dB of it; where fewer than `least_tail_fit`
/// lie there, it is the mean density of the `density_samples` largest, or as many over those 6 dB where fewer lie
/// there. Where the samples are no curve whose sides tell of a cut, as in noise, a top that clipping flattened gathers
/// more samples than the tail under it puts there.
double top_share_by_chance(dsp::SignalView samples, const std::function<bool(std::size_t)>& at_top, double top,
                           double step, std::size_t count, bool at_full_scale) {
    std::vector<double> under;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (const double magnitude = std::abs(samples[i]); !at_top(i) && magnitude >= 0.5 * top)
            under.push_back(magnitude);
    // Under the converter's full scale, clipping flattens a waveform where it was broad enough to hold samples near
    // its top: equal peaks with nothing within 6 dB of them are no such top, and fewer than `density_samples` there
    // bound the density by as many over those 6 dB, and no tighter. At full scale, its limit is what holds them.
    if (under.empty() && !at_full_scale)
        return 1.0;
    std::ranges::sort(under, std::greater{});
    double density = 0.0;
    if (under.size() >= least_tail_fit) {
        const std::size_t fitted = std::min(most_tail_fit, under.size());
        const double floor = fitted < under.size() ? under[fitted] : 0.5 * top;
        density = tail_density_at_top(std::span(under).first(fitted), floor, std::max(top, floor + step));
    } else {
        const std::size_t counted = at_full_scale ? std::min(density_samples, under.size()) : density_samples;
        const double lowest = under.size() >= density_samples ? under[density_samples - 1] : 0.5 * top;
        density = static_cast<double>(counted) / std::max(top - lowest, step);
    }
    const double per_value = density * step;
    // At least count - 1 others on the top's value, the first being the top itself.
    double term = std::exp(-per_value), below = 0.0;
    for (std::size_t k = 0; k + 1 < count; ++k) {
        below += term;
        term *= per_value / static_cast<double>(k + 1);
    }
    return std::max(0.0, 1.0 - below);
}

/// How many samples share the largest value under the top of each polarity at the top (`high_at_top`, `low_at_top`),
/// of that polarity. A waveform that repeats, as a tone whose period is a whole number of samples does, holds each of
/// its values once a period, its top and the values next to it alike: lone samples on the top then tell of clipping
/// only where more of them share it than share the value next under it, by more than an eighth: the file's end may cut
/// a period short, which costs a tone of eight periods or more no more than that. A noise's tail thins towards its
/// top, and clipping piles samples on the top alone. Each polarity is read under its own top: where one lies a code
/// under the other, as a dithered square wave's may, the other's next value is its top. The value next under the top
/// of a tone lies one sample's turn of its period from the crest, over half the top for six samples a period or more:
/// a file whose largest value under the top is lower, a pulse amid silence among them, repeats no tone, and its
/// silence is no neighbour of its top.
std::size_t on_the_value_next_under(dsp::SignalView samples, double top, bool high_at_top, bool low_at_top,
                                    const std::function<bool(std::size_t)>& at_top) {
    std::size_t total = 0;
    for (const bool negative : {false, true}) {
        if (!(negative ? low_at_top : high_at_top))
            continue;
        double next = 0.5 * top;
        std::size_t count = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double magnitude = std::abs(samples[i]);
            if (std::signbit(samples[i]) != negative || at_top(i) || magnitude < next)
                continue;
            count = magnitude == next ? count + 1 : 1;
            next = magnitude;
        }
        total += count;
    }
    return total;
}

/// The fewest periods in which a file that repeats itself shows that it does.
constexpr std::size_t least_periods = 8;

/// The period the file repeats itself with, within a `step`, with the period between its first two samples on the top
/// (`at_top`), over `least_periods` periods at least: a tone of a whole number of samples a period, down to three,
/// whose crest is one sample a period and whose other values need not reach half its top. Its top is then the one peak
/// the period has, as often as the period comes.
std::optional<std::size_t> period_with_its_top(dsp::SignalView samples, const std::function<bool(std::size_t)>& at_top,
                                               double step) {
    std::optional<std::size_t> first;
    std::size_t period = 0;
    for (std::size_t i = 0; i < samples.size() && period == 0; ++i)
        if (at_top(i)) {
            if (first && std::signbit(samples[i]) == std::signbit(samples[*first]))
                period = i - *first;
            else if (!first)
                first = i;
        }
    if (period == 0 || samples.size() < least_periods * period)
        return std::nullopt;
    for (std::size_t i = period; i < samples.size(); ++i)
        if (!(std::abs(samples[i] - samples[i - period]) <= step))
            return std::nullopt;
    return period;
}

/// The turn K = 2 cos(w) of the tone that repeats with `period` samples: as many cycles a period as it crosses its
/// mean twice, which clipping keeps.
std::optional<double> tone_turn(dsp::SignalView samples, std::size_t period) {
    const dsp::SignalView one = samples.first(period);
    const double mean = std::accumulate(one.begin(), one.end(), 0.0) / static_cast<double>(period);
    std::size_t crossings = 0;
    for (std::size_t i = 0; i < period; ++i)
        crossings += (one[i] > mean) != (one[(i + 1) % period] > mean);
    if (crossings < 2)
        return std::nullopt;
    return 2.0 * std::cos(2.0 * std::numbers::pi * static_cast<double>(crossings / 2) / static_cast<double>(period));
}

/// The samples over which the fourth differences of a file are averaged to read its noise.
constexpr std::size_t noise_window = 64;
/// How many standard deviations of its chi-square a stretch's scatter about its mean may stand over what the noise
/// alone puts in it.
constexpr double flat_chi_deviations = 5.0;

/// Where the quietest quarter of a file's windows lies for white noise, as a share of its variance: a window's mean
/// square of fourth differences, whose neighbours are correlated (-56/70, 28/70, -8/70, 1/70), scatters as a
/// chi-square of some 24 degrees of freedom, whose lower quartile lies at 0.80 of its mean.
constexpr double quiet_quarter_share = 0.8;

/// The variance of the noise the file's samples carry, whether its rounding's or a dither's: the mean square of the
/// fourth differences over a window of `noise_window` samples, over 70, which white noise of variance v fills with
/// 70 v and a waveform only adds to, read at the quietest quarter of the file's windows (the least would read the
/// noise's own scatter lower still), over where that quarter lies for the noise alone (`quiet_quarter_share`); and
/// step^2 / 12 at least, what rounding puts in a sample. A dither's known noise, a quarter of a step squared for
/// triangular dither of two codes' width, reads as itself, and a held level scatters about its value by as much.
double file_noise(dsp::SignalView samples, double step) {
    std::vector<double> windows;
    for (std::size_t from = 0; from + noise_window + 4 <= samples.size(); from += noise_window) {
        double fourths = 0.0;
        for (std::size_t i = from; i < from + noise_window; ++i) {
            const double fourth =
                samples[i] - 4.0 * samples[i + 1] + 6.0 * samples[i + 2] - 4.0 * samples[i + 3] + samples[i + 4];
            fourths += fourth * fourth;
        }
        windows.push_back(fourths / (70.0 * static_cast<double>(noise_window)));
    }
    const double rounding = step * step / 12.0;
    if (windows.empty())
        return rounding;
    const auto quarter = windows.begin() + static_cast<std::ptrdiff_t>(windows.size() / 4);
    std::ranges::nth_element(windows, quarter);
    return std::max(*quarter / quiet_quarter_share, rounding);
}

/// Whether the stretch [start, end) of samples of `sign` scatters about one level by no more than the file's `noise`
/// (a variance) puts in it: a held level, dithered or not, rather than a crest whose own course moves it by more.
/// Where the file is `dithered`, the stretch's first and last samples may be the waveform on its way into the level
/// and out of it, within the dither's spread of it but held by nothing: a stretch that holds more than
/// `least_side_samples` without them is flat where it is so without them; a shorter one is a crest's top as often as a
/// level's. A file rounded and
/// no more holds its level on one code, which its way in leaves.
bool is_flat_stretch(dsp::SignalView samples, std::size_t start, std::size_t end, double sign, double noise,
                     bool dithered) {
    const auto scatters_within = [&](std::size_t from, std::size_t to) {
        const auto count = static_cast<double>(to - from);
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i)
            sum += sign * samples[i];
        const double mean = sum / count;
        double squares = 0.0;
        for (std::size_t i = from; i < to; ++i)
            squares += (sign * samples[i] - mean) * (sign * samples[i] - mean);
        const double freedom = count - 1.0;
        return squares <= noise * (freedom + flat_chi_deviations * std::sqrt(2.0 * freedom));
    };
    return scatters_within(start, end) ||
           (dithered && end - start >= least_side_samples + 3 && scatters_within(start + 1, end - 1));
}

/// How far the samples of the stretch [start, end) lie apart at most.
double stretch_spread(dsp::SignalView samples, std::size_t start, std::size_t end) {
    const auto [low, high] = std::ranges::minmax(samples.subspan(start, end - start));
    return high - low;
}

/// Whether the stretch [start, end) of samples of `sign`, scattered over more than one code, lies within its own
/// spread for longer than an unclipped waveform's slopes about it leave it there by chance (`held_by_chance`). A run
/// on one code is judged as a run is, among them a symmetric pulse's top between two samples.
bool is_held_between_steep_sides(dsp::SignalView samples, std::size_t start, std::size_t end, double sign,
                                 double step) {
    const double spread = stretch_spread(samples, start, end);
    return spread > 0.0 && held_by_chance(samples, start, end, sign, spread + step) < pair_chance;
}

/// The widest stretch of samples of `sign` at the file's top `top`, at most `near` under it (a dither's range), that
/// the curve through its sides rises over, at some scale of its sides (`is_cut_by_shorter_sides`): a waveform clipped
/// and then dithered leaves no run on one code, but a stretch scattered about the level it was held at, which its sides
/// would have gone on over. Each sample is judged against the curve by the scatter the sides show about it, the file's
/// own noise, whether rounding or dither. Where the sides are no curve that a quartic follows, as a first-order
/// response's onset and decay or a noisy waveform's, the stretch tells of its clip by the slopes about it, too steep
/// to leave its samples within their own spread by chance (`held_by_chance`): one sample is all such a waveform has
/// at its top. A level `held_by_design`, as a square wave's or a pulse's, is none: sides that hold its jump are no
/// curve, and at some scale a quartic through them bows over it.
std::optional<std::pair<std::size_t, std::size_t>>
dithered_cut(dsp::SignalView samples, double sign, double top, double near, double step, double noise, bool dithered,
             const std::function<bool(std::size_t, std::size_t, double)>& held_by_design) {
    std::optional<std::pair<std::size_t, std::size_t>> widest;
    for (std::size_t start = 0; start < samples.size(); ++start) {
        std::size_t end = start;
        while (end < samples.size() && sign * samples[end] >= top - near)
            ++end;
        if (end - start >= clipped_run && (!widest || end - start > widest->second - widest->first) &&
            is_flat_stretch(samples, start, end, sign, noise, dithered) && !held_by_design(start, end, sign) &&
            ((end - start > clipped_run && is_cut_by_shorter_sides(samples, start, end, sign, step)) ||
             is_held_between_steep_sides(samples, start, end, sign, step)))
            widest = std::pair(start, end);
        start = std::max(start, end);
    }
    return widest;
}

/// The finest converter whose dither a float file carries unrounded: a coarser one's dithered samples lie on its codes,
/// and the file is judged on them.
constexpr int finest_code_bits = 24;

/// The most times the variance rounding alone leaves that a file's noise may read and still be its rounding alone:
/// its lowest quarter of windows reads a little under or over it, a dither of two codes' width three times it.
constexpr double rounded_noise_ratio = 2.0;

/// The clipping of a WAV file: samples held flat at its largest magnitude, rather than the smooth top of a slow
/// response. A clipped polarity holds one value, whatever the file's level: an integer file's full scale, a float
/// file's 1 or any level it was clipped at, and that value scaled, when the file was scaled after it. Both polarities
/// count where their tops lie within one code of each other, as an integer's top lies one code under its bottom. A
/// band-limited response reaches its peak once: a run of two samples or more on that value that is no smooth top is
/// clipped where the curve through the samples on both its sides rises over it (`curve_over_run`), and none where
/// that curve reaches its level or stands under it; where the curve cannot tell, where its sides say so (a pair where
/// the smooth curve of its sides rises over it, or where its slopes are too steep for two samples on one code by
/// chance; as lone samples, else), unless, under full scale, it is a level
/// held by design, which a jump from another held level reaches (a square wave, a pulse, a step, a held constant), or
/// an edge between the two levels of a square wave or a pulse train, however short either lasts. Lone samples on it are
/// judged as the waveform is there: none that lies on the crest of the sinusoid of its sides, as a tone's does; one
/// that the curve through both its sides rises over as it does over a cut run (`curve_over_run`), as on a crest broad
/// enough for its sides to be one curve; two or more that their sides' own curvature says were cut, as a clipped fast
/// arrival leaves them, one at each lobe that the clipping cut; or, where the samples are no curve, as in noise, more
/// of them than chance puts on one value. The file's rounding is that of the codes it holds. Two equal samples amid a
/// mirrored peak are a symmetric pulse's top between them, where no other sample reaches them. A file that repeats
/// itself, as a tone of a whole number of samples a period, reaches its top as often as the values next to it, which
/// tells of no clipping by count; lone samples that their sides say were cut tell of it all the same. A file dithered
/// after its clip holds its level on no one value, whether its samples are integers or floats that a converter's
/// dither left between their steps: a stretch at its top, within the dither's range of it, that scatters about one
/// level by no more than the file's noise, and that the curve of its sides rises over or whose sides are too steep to
/// leave it within its spread by chance, is clipped (`dithered_cut`).
std::optional<ClippedResponse> clipping(dsp::SignalView samples, ImportKind kind, double fs) {
    if (kind != ImportKind::Wav || samples.empty())
        return std::nullopt;
    const double code = file_code(samples);
    const auto [low, high] = std::ranges::minmax(samples);
    const double top = std::max(high, -low);
    const bool many_codes = top > least_top_codes * code;
    // Rounding leaves a smooth top within half a code of its curve, and a float's last bit within one of its steps.
    const double step = std::max(code, top * std::numeric_limits<float>::epsilon());
    const double tolerance = smooth_top_codes * step;
    const bool high_at_top = high >= top - code;
    const bool low_at_top = -low >= top - code;
    // At the converter's full scale, or past it, a held level is what a clipped waveform leaves there, whatever leads
    // into it.
    const bool at_full_scale = top >= 1.0 - code;
    const double rounding = side_rounding_steps * step;
    // The file's noise, and whether it is its rounding's alone: a dither's triangular noise of two codes' width
    // triples it.
    const double noise = file_noise(samples, step);
    const bool rounded = noise <= rounded_noise_ratio * step * step / 12.0;
    // The step that rounding would need to scatter a sample about its curve as far as the file's noise, beyond what
    // a file rounded and no more reads, does: the step itself in such a file, 1.4 steps under a triangular dither of
    // two codes' width, the most a converter adds; a file that reads more holds a fast waveform's own fourth
    // differences in its quietest windows, which scatter no sample.
    const double dither_share = std::clamp(noise / (rounded_noise_ratio * step * step / 12.0), 1.0, 2.0);
    const double noise_step = step * std::sqrt(dither_share);
    const auto at_top = [&](std::size_t i, bool negative) {
        return negative ? low_at_top && samples[i] == low : high_at_top && samples[i] == high;
    };
    const auto on_top = [&](std::size_t i) { return at_top(i, std::signbit(samples[i])); };
    const std::optional<std::size_t> period = period_with_its_top(samples, on_top, step);
    const ToneCourse course{on_top, period ? tone_turn(samples, *period) : std::nullopt};
    const auto to_ms = [&](std::size_t i) { return static_cast<double>(i) * 1000.0 / fs; };
    const auto level_db = [&](bool negative) { return dsp::amplitude_to_db(negative ? -low : high); };
    // Lone samples on the top: all of them, and those that their sides say were cut.
    std::optional<ClippedResponse> lone, cut;
    bool cut_by_its_curve = false;
    const auto count_in = [&](std::optional<ClippedResponse>& found, std::size_t at, bool negative,
                              std::size_t run = 1) {
        if (!found)
            found = ClippedResponse{to_ms(at), 0, level_db(negative), 0};
        found->samples += run;
        ++found->places;
        found->longest_run = std::max(found->longest_run, run);
    };
    // The two top samples of a symmetric peak: the one peak the file may have, which no other sample may reach unless
    // the file repeats itself.
    std::optional<ClippedResponse> mirrored;
    std::size_t mirrored_pairs = 0;
    // Under full scale, a level held by design: one a jump from another held level reaches, or an edge between the
    // two levels of a square wave or a pulse train, where the file holds enough of them.
    const bool short_levels =
        !at_full_scale && short_two_level_runs(samples, at_top, rounding, plateau_steps * step) >= least_short_levels;
    const auto held_by_design = [&](std::size_t start, std::size_t end, double sign) {
        if (at_full_scale)
            return false;
        if (is_held_level(samples, start, end, sign, rounding))
            return true;
        // As in `is_held_level`, a level that the file's start or end cuts may have lasted longer.
        const bool long_level = end - start > clipped_run || start == 0 || end == samples.size();
        return (long_level || short_levels) && is_two_level_edge(samples, start, end, rounding, plateau_steps * step);
    };
    for (std::size_t start = 0; start < samples.size(); ++start) {
        const bool negative = std::signbit(samples[start]);
        std::size_t end = start;
        while (end < samples.size() && at_top(end, negative))
            ++end;
        const std::size_t run = end - start;
        const double sign = negative ? -1.0 : 1.0;
        if (run >= clipped_run && !is_smooth_top(samples, start, end, sign, tolerance) &&
            !held_by_design(start, end, sign)) {
            const ClippedResponse held{to_ms(start), run, level_db(negative)};
            const RunCurve curve = curve_over_run(samples, start, end, sign, step);
            const bool cut_on_both_sides = is_cut_on_both_sides(samples, start, end, sign, step, rounded);
            // In a file rounded and no more, a run that the curve of its sides leads to, or whose sides fall short of
            // it by no more than rounding and the crest's own curvature allow, is its crest rounded onto one code,
            // however many samples share that code: no dither put them there, and no count of them tells of a cut.
            const bool rounded_crest = rounded && ((curve == RunCurve::Reached && !cut_on_both_sides) ||
                                                   is_rounded_top(samples, start, end, sign, step, rounded));
            if (!at_full_scale && !rounded_crest && is_dithered_level(samples, start, end, sign, step)) {
                // Its samples on the top are judged as lone ones are, by how many share it.
                count_in(lone, start, negative, run);
            } else if (run == clipped_run && is_mirrored_pair(samples, start, tolerance)) {
                if (!mirrored)
                    mirrored = held;
                ++mirrored_pairs;
            } else if (curve == RunCurve::Cut || (curve == RunCurve::Reached && cut_on_both_sides)) {
                return held;
            } else if (curve != RunCurve::Reached && !is_rounded_top(samples, start, end, sign, step, rounded)) {
                // Where the curve cannot tell (too near the file's ends, or sides too rough about it): a pair by
                // itself where the slopes about it are too steep to leave two samples on one code by chance, or where
                // the smooth curve of its sides or one side's curvature rises over it; longer, wherever the top holds
                // many codes or the sides' curvature rises over it or the run stands over neither side, as rounding
                // leaves a smooth crest on one code only as long as its curvature allows. A dither puts a crest's
                // samples on its top code as often as chance does: a dithered run tells of a cut only where the
                // slopes about it are too steep for that, or where a side would have gone on over it by more than
                // it may miss (`goes_over_from_a_side`). A dithered crest whose sides lead to its level, or fall
                // short of it, holds as many samples on its code as the dither leaves there. A float file's dither is
                // no multiple of its last bit, which tells nothing of how often it leaves a sample on one value.
                const bool told_from_dither = rounded || step != code ||
                                              held_by_chance(samples, start, end, sign, noise_step) < pair_chance ||
                                              goes_over_from_a_side(samples, start, end, sign, noise_step);
                const bool cut_pair =
                    run == clipped_run && (held_by_chance(samples, start, end, sign, step) < pair_chance ||
                                           is_cut_smooth_top(samples, start, sign, tolerance) ||
                                           is_cut_by_a_side(samples, start, end, sign, step));
                const bool longer_cut =
                    run > clipped_run && told_from_dither &&
                    (many_codes || is_cut_run(samples, start, end, sign, step) ||
                     (side_reach(samples, start, end, sign) && !is_raised_run(samples, start, end, sign, step)));
                if (cut_pair || longer_cut)
                    return held;
                // A pair that no curve tells of, as in noise: two samples on the top, as two lone ones are.
                if (run == clipped_run)
                    count_in(lone, start, negative, run);
            }
        }
        if (run == 1 && !is_tone_crest(samples, start, sign, step, course) && !held_by_design(start, end, sign)) {
            count_in(lone, start, negative);
            // A lone sample that the curve through both its sides rises over by more than their scatter allows was
            // cut there, as a run is, and tells of clipping by itself: on a crest broad enough for its sides to be one
            // curve, its own peak lies on it; on a sharper one, the sextic through its sides leads to it.
            const bool under_its_curve = curve_over_run(samples, start, end, sign, step) == RunCurve::Cut ||
                                         is_cut_under_its_sextic(samples, start, sign, noise_step);
            cut_by_its_curve = cut_by_its_curve || under_its_curve;
            if (under_its_curve || is_cut_sample(samples, start, sign, step, course))
                count_in(cut, start, negative);
        }
        if (end > start)
            start = end - 1; // the sample that ended the run may begin the next
    }
    // Samples their own sides say were cut tell of clipping by themselves, however often the file repeats them.
    if (cut && (cut->samples >= clipped_run || cut_by_its_curve))
        return cut;
    // A file dithered after it was clipped: the stretch at its top that its sides would have risen over; a file
    // rounded and no more holds a clipped level on one code, which its runs tell. A file of codes holds its dither on
    // the codes it spans, `plateau_steps` of them. A float file's dither keeps no codes: it
    // is dithered where its noise reads more than its floats' own rounding at the top, the last bit's, does, and
    // spreads a held level over the range of a triangular dither of that noise, two codes wide, no wider than the
    // finest converter's (`finest_code_bits`): more noise than that is the waveform's own fourth differences in the
    // file's quietest windows, as a fast response's decay or a tone near half its rate holds them, and no dither.
    const double last_bit = std::ldexp(1.0, std::ilogb(top) - (std::numeric_limits<float>::digits - 1));
    const bool dithered_floats = step != code && noise > rounded_noise_ratio * last_bit * last_bit / 12.0;
    // Never narrower than the codes that a held level spans on the file's own grid, where that is wider than the
    // finest converter's dither.
    const double finest_dither_range = 2.0 * std::ldexp(1.0, 1 - finest_code_bits) + last_bit;
    const double dither_range =
        step == code
            ? plateau_steps * step
            : std::max(plateau_steps * step,
                       std::min(2.0 * std::sqrt(6.0 * std::max(noise - last_bit * last_bit / 12.0, 0.0)) + last_bit,
                                finest_dither_range));
    if (((step == code && !rounded) || dithered_floats) && !period)
        for (const bool negative : {false, true})
            if (negative ? low_at_top : high_at_top)
                if (const auto stretch = dithered_cut(samples, negative ? -1.0 : 1.0, top, dither_range, step, noise,
                                                      !rounded || dithered_floats, held_by_design))
                    return ClippedResponse{to_ms(stretch->first), stretch->second - stretch->first, level_db(negative)};
    const std::size_t on_top_apart = (lone ? lone->samples : 0) + (mirrored ? mirrored->samples * mirrored_pairs : 0);
    if (period || 8 * on_top_apart <= 9 * on_the_value_next_under(samples, top, high_at_top, low_at_top, on_top))
        return std::nullopt;
    if (mirrored && (lone || mirrored_pairs > 1))
        return mirrored;
    if (lone && lone->samples >= clipped_run &&
        top_share_by_chance(samples, on_top, top, step, lone->samples, at_full_scale) < piled_top_chance)
        return lone;
    return std::nullopt;
}

/// The most samples a zero-order hold is looked for over: a rate raised 8 times, 24 to 192 kHz.
constexpr std::size_t most_held_repeats = 8;

/// The fewest steps between blocks of held samples that tell of a hold: a pulse through a filter that averages two
/// samples, amid silence, is a few equal pairs, and a constant no response.
constexpr std::size_t least_held_blocks = 16;

/// A zero-order hold: each sample repeated `repeats` times, in blocks from `offset` on.
struct Hold {
    std::size_t repeats = 0;
    std::size_t offset = 0;
};

/// How many times each sample is repeated, when every one is, in blocks of 2 to `most_held_repeats` from some
/// sample on: a zero-order hold. A response holds few equal neighbours, so the first unequal pair inside a block ends
/// each trial. A held response moves at most of the samples it had, so most of its steps come one block after the
/// last; a square wave or a pulse train, whose levels last many blocks, is held by design, not sample by sample.
std::optional<Hold> zero_order_hold(dsp::SignalView samples) {
    // From the most down: a hold of 4 is one of 2 too.
    for (std::size_t repeats = most_held_repeats; repeats >= 2; --repeats)
        for (std::size_t offset = 0; offset < repeats; ++offset) {
            bool held = true;
            std::size_t steps = 0, one_block_on = 0;
            std::optional<std::size_t> last_step;
            for (std::size_t i = offset + 1; held && i < samples.size(); ++i) {
                const bool block_start = (i - offset) % repeats == 0;
                held = block_start || samples[i] == samples[i - 1];
                if (!block_start || samples[i] == samples[i - 1])
                    continue;
                ++steps;
                one_block_on += last_step && i - *last_step == repeats ? 1 : 0;
                last_step = i;
            }
            if (held && steps >= least_held_blocks && 2 * one_block_on > steps)
                return Hold{repeats, offset};
        }
    return std::nullopt;
}

/// The refusal of a file held by `hold`. Its top is judged on the samples the hold repeats, one a block, at their own
/// rate: there a held response reaches its peak on one sample and a held clipped one stays on it, as at any rate, while
/// the blocks' equal samples tell nothing. Where every held sample lies on the top, each of the other polarity than the
/// one before, the held samples are a tone at half their rate, all crests, which tells nothing of a cut; the file is
/// then sample for sample a tone of two blocks a period held at its peak on every crest, and no sample tells which.
HeldSamples held_samples(dsp::SignalView samples, const Hold& hold, ImportKind kind, double fs) {
    dsp::Signal held;
    for (std::size_t i = hold.offset; i < samples.size(); i += hold.repeats)
        held.push_back(samples[i]);
    const double offset_ms = static_cast<double>(hold.offset) * 1000.0 / fs;
    HeldSamples refusal{hold.repeats};
    if (std::optional<ClippedResponse> clipped = clipping(held, kind, fs / static_cast<double>(hold.repeats))) {
        clipped->at_ms += offset_ms;
        if (clipped->places == 1)
            clipped->samples *= hold.repeats;
        refusal.clipped = clipped;
        return refusal;
    }
    // Both polarities' tops lie within one code of each other, as an integer's top lies one code under its bottom.
    const auto [low, high] = std::ranges::minmax(held);
    const double top = std::max(high, -low);
    const double code = file_code(held);
    const bool all_crests = std::ranges::all_of(held, [&](double sample) { return std::abs(sample) >= top - code; });
    const bool alternating =
        std::ranges::adjacent_find(held, {}, [](double sample) { return std::signbit(sample); }) == held.end();
    if (all_crests && alternating) {
        refusal.held_or_clipped = true;
        refusal.clipped = ClippedResponse{offset_ms, hold.repeats, dsp::amplitude_to_db(top), 1};
    }
    return refusal;
}

std::string refusal_text(UnsupportedSampleRate unsupported) {
    return trf("Import refused: the impulse response's sample rate, {} Hz, is outside the {} to {} Hz that Korvel "
               "imports.",
               "Import refusé\u00a0: la fréquence d'échantillonnage de la réponse impulsionnelle, {} Hz, sort des {} à "
               "{} Hz que Korvel importe.",
               unsupported.rate, project::min_measurement_rate_hz, project::max_measurement_rate_hz);
}

std::string refusal_text(const OtherSampleRate& rates) {
    return trf("Refused: this impulse response is at {} Hz but the other measurements of this driver are at {} Hz. "
               "All measurements of a driver must use the same sample rate.",
               "Refusé\u00a0: cette réponse impulsionnelle est à {} Hz mais les autres mesures de ce HP sont à {} Hz. "
               "Toutes les mesures d'un HP doivent avoir la même fréquence d'échantillonnage.",
               rates.import_rate, rates.driver_rate);
}

std::string refusal_text(InvalidSamples) {
    return trf("Import refused: the impulse response contains invalid samples (NaN, infinite or beyond \u00B1{:.0}).",
               "Import refusé\u00a0: la réponse impulsionnelle contient des échantillons invalides (NaN, infinis ou "
               "au-delà de \u00B1{:.0}).",
               project::max_sample_magnitude);
}

std::string refusal_text(SilentResponse) {
    return tr("Import refused: the impulse response is silent (every sample is zero).",
              "Import refusé\u00a0: la réponse impulsionnelle est muette (tous ses échantillons sont nuls).");
}

std::string refusal_text(SilentFirstChannel silent) {
    return trf("Import refused: the first channel of this {}-channel file, the one Korvel reads, is silent (every "
               "sample is zero), while another is not. Save the response as the first (left) channel, or as a mono "
               "file.",
               "Import refusé\u00a0: le premier canal de ce fichier à {} canaux, celui que Korvel lit, est muet (tous "
               "ses échantillons sont nuls), alors qu'un autre ne l'est pas. Enregistrez la réponse sur le premier "
               "canal (gauche), ou en mono.",
               silent.channels);
}

/// The advice to measure again with less level, opening a sentence.
std::string less_level_sentence(const ClippedResponse& clipped) {
    std::string advice = tr(less_level_advice(clipped));
    advice.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(advice.front())));
    return advice;
}

/// Where and how a response is clipped, as its refusals say it between brackets.
std::string clipped_detail(const ClippedResponse& clipped) {
    if (clipped.samples == 1 && clipped.at_full_scale())
        return trf("a sample at full scale, under where its sides lead, at {:.1} ms",
                   "un échantillon à pleine échelle, sous la courbe de ses côtés, à {:.1} ms", clipped.at_ms);
    if (clipped.samples == 1)
        return trf("a sample at its peak, under where its sides lead, {:.1} dB re full scale, at {:.1} ms",
                   "un échantillon à son pic, sous la courbe de ses côtés, {:.1} dB par rapport à la pleine échelle, à "
                   "{:.1} ms",
                   clipped.level_db, clipped.at_ms);
    if (clipped.places > 1 && clipped.longest_run > 1 && clipped.at_full_scale())
        return trf("{} samples at full scale, in {} places, up to {} in a row, from {:.1} ms",
                   "{} échantillons à pleine échelle, en {} endroits, jusqu'à {} de suite, dès {:.1} ms",
                   clipped.samples, clipped.places, clipped.longest_run, clipped.at_ms);
    if (clipped.places > 1 && clipped.longest_run > 1)
        return trf("{} samples at its peak, in {} places, up to {} in a row, {:.1} dB re full scale, from {:.1} ms",
                   "{} échantillons à son pic, en {} endroits, jusqu'à {} de suite, {:.1} dB par rapport à la pleine "
                   "échelle, dès {:.1} ms",
                   clipped.samples, clipped.places, clipped.longest_run, clipped.level_db, clipped.at_ms);
    if (clipped.places > 1 && clipped.at_full_scale())
        return trf("{} samples at full scale, apart, from {:.1} ms",
                   "{} échantillons à pleine échelle, séparés, dès {:.1} ms", clipped.samples, clipped.at_ms);
    if (clipped.places > 1)
        return trf("{} samples at its peak, apart, {:.1} dB re full scale, from {:.1} ms",
                   "{} échantillons à son pic, séparés, {:.1} dB par rapport à la pleine échelle, dès {:.1} ms",
                   clipped.samples, clipped.level_db, clipped.at_ms);
    if (clipped.at_full_scale())
        return trf("{} samples in a row at full scale from {:.1} ms",
                   "{} échantillons de suite à pleine échelle dès {:.1} ms", clipped.samples, clipped.at_ms);
    return trf("{} samples in a row flat at its peak, {:.1} dB re full scale, from {:.1} ms",
               "{} échantillons de suite à plat à son pic, {:.1} dB par rapport à la pleine échelle, dès {:.1} ms",
               clipped.samples, clipped.level_db, clipped.at_ms);
}

std::string refusal_text(const HeldSamples& held) {
    if (held.clipped && held.held_or_clipped)
        return trf("Import refused: every sample of the impulse response is repeated {} times, as a sample rate raised "
                   "without interpolation (a zero-order hold) leaves it, or it is clipped on every crest ({}), as a "
                   "tone of {} samples a period held at its peak leaves it: no sample tells which. Import the "
                   "response at its own rate, or {}.",
                   "Import refusé\u00a0: chaque échantillon de la réponse impulsionnelle est répété {} fois, comme le "
                   "laisse une fréquence d'échantillonnage relevée sans interpolation (un bloqueur d'ordre zéro), ou "
                   "elle est écrêtée à chaque crête ({}), comme le laisse un son pur de {} échantillons par période "
                   "tenu à son pic\u00a0: aucun échantillon ne dit lequel. Importez la réponse à sa fréquence "
                   "d'origine, ou {}.",
                   held.repeats, clipped_detail(*held.clipped), 2 * held.repeats, tr(less_level_advice(*held.clipped)));
    if (held.clipped)
        return trf("Import refused: every sample of the impulse response is repeated {} times, as a sample rate raised "
                   "without interpolation (a zero-order hold) leaves it, and it is clipped ({}). {}, and import the "
                   "response at its own rate, or resample it with a low-pass.",
                   "Import refusé\u00a0: chaque échantillon de la réponse impulsionnelle est répété {} fois, comme le "
                   "laisse une fréquence d'échantillonnage relevée sans interpolation (un bloqueur d'ordre zéro), et "
                   "elle est écrêtée ({}). {}, et importez la réponse à sa fréquence d'origine, ou "
                   "rééchantillonnez-la avec un passe-bas.",
                   held.repeats, clipped_detail(*held.clipped), less_level_sentence(*held.clipped));
    return trf("Import refused: every sample of the impulse response is repeated {} times, as a sample rate raised "
               "without interpolation (a zero-order hold) leaves it. Import the response at its own rate, or "
               "resample it with a low-pass.",
               "Import refusé\u00a0: chaque échantillon de la réponse impulsionnelle est répété {} fois, comme le "
               "laisse une fréquence d'échantillonnage relevée sans interpolation (un bloqueur d'ordre zéro). "
               "Importez la réponse à sa fréquence d'origine, ou rééchantillonnez-la avec un passe-bas.",
               held.repeats);
}

std::string refusal_text(const ClippedResponse& clipped) {
    return trf("Import refused: the impulse response is clipped ({}). {}.",
               "Import refusé\u00a0: la réponse impulsionnelle est écrêtée ({}). {}.", clipped_detail(clipped),
               less_level_sentence(clipped));
}

std::string refusal_text(const TooLongResponse& longer) {
    return trf("Import refused: the impulse response lasts {:.1} s ({} samples); a room position keeps at most {:.0} s "
               "({} samples). Cut it to the room's decay before importing it.",
               "Import refusé\u00a0: la réponse impulsionnelle dure {:.1} s ({} échantillons)\u00a0; une position de "
               "salle garde au plus {:.0} s ({} échantillons). Coupez-la à la décroissance de la salle avant de "
               "l'importer.",
               longer.length_s, longer.samples, longest_room_response_s, longer.most_samples);
}

std::string refusal_text(const TooShortResponse& shorter) {
    return trf("Import refused: the impulse response lasts {:.2} ms ({} samples), less than one period of the lowest "
               "frequency read of it, {:.0} Hz: it needs at least {:.1} ms ({} samples).",
               "Import refusé\u00a0: la réponse impulsionnelle dure {:.2} ms ({} échantillons), moins d'une période de "
               "la plus basse fréquence qui en est lue, {:.0} Hz\u00a0: il lui faut au moins {:.1} ms ({} "
               "échantillons).",
               shorter.length_ms, shorter.samples, shorter.lowest_read_hz, 1000.0 / shorter.lowest_read_hz,
               shorter.least_samples);
}

std::string refusal_text(const LatePeak& late) {
    return trf(
        "Import rejected: Main peak detected at {:.1} ms (max: 200 ms).\n\nKorvel reproduces the complete signal "
        "processing chain, and to maintain reasonable performance, impulse responses must have reasonable "
        "length as well.\n\n200 ms of delay corresponds to a distance of 68 meters, which is excessive and "
        "imposes many unnecessary zeros before the IR peak, unnecessarily burdening computation.",
        "Importation rejetée\u00a0: pic principal détecté à {:.1} ms (max.\u00a0: 200 ms).\n\nKorvel reproduit "
        "toute la chaîne de traitement du signal\u00a0; pour garder des performances raisonnables, les réponses "
        "impulsionnelles doivent elles aussi avoir une longueur raisonnable.\n\n200 ms de retard correspondent "
        "à une distance de 68 mètres\u00a0: c'est excessif et cela impose de nombreux zéros inutiles avant le "
        "pic de la RI, ce qui alourdit inutilement les calculs.",
        late.peak_ms);
}

} // namespace

Text less_level_advice(const ClippedResponse& clipped) {
    if (clipped.at_full_scale())
        return {"measure again with less level", "mesurez de nouveau avec moins de niveau"};
    return {"measure again with less level where it was clipped, before it was scaled (its top stands under "
            "full scale: the interface's input or a program that processed it cut it)",
            "mesurez de nouveau avec moins de niveau là où elle a été écrêtée, avant sa mise à l'échelle (son "
            "sommet est sous la pleine échelle\u00a0: l'entrée de l'interface ou un programme qui l'a traitée l'a "
            "coupée)"};
}

std::optional<double> low_level_db(dsp::SignalView ir, double fs) {
    // The top is at least the spectrum's RMS, which is the root of the energy (Parseval): that settles most responses.
    double energy = 0.0;
    for (const double sample : ir)
        energy += sample * sample;
    if (energy > dsp::db_to_power(capture::low_level_db))
        return std::nullopt;

    double top = 0.0;
    for (const dsp::CurvePoint& bin : dsp::magnitude_spectrum(ir, fs, level_fft_len))
        top = std::max(top, bin.value);
    const double level_db = dsp::amplitude_to_db(top);
    return level_db < capture::low_level_db ? std::optional(level_db) : std::nullopt;
}

bool has_valid_samples(const ImportedIr& ir) {
    // The bound a loaded project holds its samples to: what is imported opens again as it was.
    const auto valid = [](double sample) { return std::abs(sample) <= project::max_sample_magnitude; };
    return std::ranges::all_of(ir.samples, valid) && std::ranges::all_of(ir.distortion, valid);
}

ResponseUse response_use(const project::Project& project) {
    return project.is_room_calibration() ? ResponseUse::RoomPosition : ResponseUse::Loudspeaker;
}

std::optional<DcOffset> dc_offset(dsp::SignalView samples) {
    const std::size_t tail = samples.size() / 10;
    if (tail < least_tail_samples)
        return std::nullopt;
    const auto mean_of = [&](std::size_t tenths_from_end) {
        double sum = 0.0;
        for (const double sample : samples.subspan(samples.size() - tenths_from_end * tail, tail))
            sum += sample;
        return sum / static_cast<double>(tail);
    };
    const double mean = mean_of(1);
    double spread = 0.0;
    for (const double sample : samples.last(tail))
        spread += (sample - mean) * (sample - mean);
    spread = std::sqrt(spread / static_cast<double>(tail));
    const double peak = std::abs(samples[last_argmax(samples, absolute).value_or(0)]);
    if (!(std::abs(mean) > offset_over_noise * spread) || !(peak > 0.0))
        return std::nullopt;
    // An offset is the same all along the quiet end, where the slow tail of a short response, a low mode or a high-pass
    // filter's decay, still moves: each of the two tenths before the last must have its mean.
    const double apart =
        std::max(offset_over_noise * spread / std::sqrt(static_cast<double>(tail)), offset_steadiness * std::abs(mean));
    for (const std::size_t tenth : {2U, 3U})
        if (!(std::abs(mean_of(tenth) - mean) <= apart))
            return std::nullopt;
    const double level_db = dsp::amplitude_to_db(std::abs(mean) / peak);
    return level_db >= least_offset_db ? std::optional(DcOffset{mean, level_db}) : std::nullopt;
}

std::optional<OtherSampleRate> check_sample_rate(const project::Driver& driver, AnglePair angles,
                                                 std::size_t sample_rate) {
    if (sample_rate == driver.init_fs || !has_ir_besides(driver, angles))
        return std::nullopt;
    return OtherSampleRate{sample_rate, driver.init_fs};
}

double lowest_read_hz(ResponseUse use) {
    return use == ResponseUse::RoomPosition ? acoustics::room_lowest_read_hz() : 0.0;
}

double lowest_read_hz(const project::Driver& driver, AnglePair angles, ResponseUse use) {
    if (use == ResponseUse::Loudspeaker && angles == AnglePair{} && driver.nearfield_splice)
        return acoustics::far_field_lowest_read_hz();
    return lowest_read_hz(use);
}

Phrase least_length_note(double lowest_read_hz) {
    return phrase("The response must last at least {:.1} ms, one period of the lowest frequency read of it, {:.0} Hz.",
                  "La réponse doit durer au moins {:.1} ms, une période de la plus basse fréquence qui en est lue, "
                  "{:.0} Hz.",
                  1000.0 / lowest_read_hz, lowest_read_hz);
}

std::optional<ImportRefusal> check_file_samples(const ImportedIr& ir, double lowest_read_hz) {
    if (std::ranges::all_of(ir.samples, [](double sample) { return sample == 0.0; })) {
        if (ir.other_channels_sound)
            return SilentFirstChannel{ir.channels};
        return SilentResponse{};
    }
    // A window of T seconds tells frequencies down to 1 / T apart: under one period, the lowest it reads is not there.
    if (lowest_read_hz > 0.0 && ir.sample_rate != 0) {
        const auto fs = static_cast<double>(ir.sample_rate);
        const auto least = static_cast<std::size_t>(std::ceil(fs / lowest_read_hz));
        if (ir.samples.size() < least)
            return TooShortResponse{static_cast<double>(ir.samples.size()) * 1000.0 / fs, ir.samples.size(),
                                    lowest_read_hz, least};
    }
    // Our own captures are judged when they are made.
    if (ir.sweep || ir.sample_rate == 0)
        return std::nullopt;
    const auto fs = static_cast<double>(ir.sample_rate);
    if (const std::optional<Hold> hold = zero_order_hold(ir.samples))
        return held_samples(ir.samples, *hold, ir.kind, fs);
    if (std::optional<ClippedResponse> clipped = clipping(ir.samples, ir.kind, fs))
        return *clipped;
    return std::nullopt;
}

std::expected<ImportWarnings, ImportRefusal> check_imported_measurement(const project::Driver& driver, AnglePair angles,
                                                                        const ImportedIr& ir, ResponseUse use) {
    using Refused = std::unexpected<ImportRefusal>;
    // A text file may leave its rate to the driver's (0); any rate it gives is held to what a WAV may have.
    if (ir.sample_rate != 0 &&
        (ir.sample_rate < project::min_measurement_rate_hz || ir.sample_rate > project::max_measurement_rate_hz))
        return Refused(UnsupportedSampleRate{ir.sample_rate});
    if (const std::optional<OtherSampleRate> rates = check_sample_rate(driver, angles, ir.sample_rate))
        return Refused(*rates);
    if (!has_valid_samples(ir))
        return Refused(InvalidSamples{});
    if (ir.samples.empty() || ir.sample_rate == 0)
        return ImportWarnings{};
    if (std::optional<ImportRefusal> refused = check_file_samples(ir, lowest_read_hz(driver, angles, use)))
        return Refused(*std::move(refused));
    const auto fs = static_cast<double>(ir.sample_rate);
    const double length_s = static_cast<double>(ir.samples.size()) / fs;
    if (use == ResponseUse::RoomPosition && length_s > longest_room_response_s)
        return Refused(TooLongResponse{length_s, ir.samples.size(),
                                       static_cast<std::size_t>(std::floor(longest_room_response_s * fs))});
    // Our own captures' peak and level were judged when they were made.
    if (ir.sweep)
        return ImportWarnings{};

    const std::size_t peak = dsp::direct_sound_peak(ir.samples, fs);
    const double peak_ms = static_cast<double>(peak) * 1000.0 / fs;
    log::info("[Import] Peak position: {} samples, delay: {:.1} ms (fs={})", peak, peak_ms, ir.sample_rate);
    if (peak_ms > refused_peak_ms)
        return Refused(LatePeak{peak_ms});
    // A room's direct sound comes late wherever the loudspeaker stands far away: that is no fault of the file.
    const bool late = use == ResponseUse::Loudspeaker && peak_ms > warned_peak_ms;
    return ImportWarnings{late ? std::optional(peak_ms) : std::nullopt, low_level_db(ir.samples, fs),
                          dc_offset(ir.samples), ir.channels > 1 ? std::optional(ir.channels) : std::nullopt};
}

std::string first_channel_notice(std::uint16_t channels) {
    return trf("The file holds {} channels: Korvel reads the first (left) one.",
               "Le fichier contient {} canaux\u00a0: Korvel lit le premier (gauche).", channels);
}

std::string check_ir_content(const ImportRefusal& refusal) {
    return std::visit([](const auto& reason) { return refusal_text(reason); }, refusal);
}

} // namespace korvel::app
