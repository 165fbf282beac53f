#include "app/measurements/tests/support/clip_evidence.h"

#include "app/measurements/tests/support/measurement_files.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace korvel::app::fixtures {
namespace {

/// The curve about a run is read over as many samples on each side as it holds, within these.
constexpr std::size_t least_side = 6;
constexpr std::size_t most_side = 16;

/// Adds one sample's row of powers and its value to least-squares normal equations.
template <std::size_t terms>
void add_to_normal(std::array<std::array<double, terms + 1>, terms>& normal, const std::array<double, terms>& row,
                   double value) {
    for (std::size_t r = 0; r < terms; ++r) {
        for (std::size_t c = 0; c < terms; ++c)
            normal[r][c] += row[r] * row[c];
        normal[r][terms] += row[r] * value;
    }
}

/// Brings least-squares normal equations, each row its sums and then its right-hand side, to diagonal form by
/// Gauss-Jordan elimination with partial pivoting, so that each coefficient is its row's last entry over its diagonal;
/// false where they are singular.
template <std::size_t terms>
bool eliminate(std::array<std::array<double, terms + 1>, terms>& normal) {
    for (std::size_t k = 0; k < terms; ++k) {
        std::size_t pivot = k;
        for (std::size_t r = k + 1; r < terms; ++r)
            if (std::abs(normal[r][k]) > std::abs(normal[pivot][k]))
                pivot = r;
        std::swap(normal[k], normal[pivot]);
        if (normal[k][k] == 0.0)
            return false;
        for (std::size_t r = 0; r < terms; ++r)
            if (r != k) {
                const double factor = normal[r][k] / normal[k][k];
                for (std::size_t c = k; c <= terms; ++c)
                    normal[r][c] -= factor * normal[k][c];
            }
    }
    return true;
}

/// Six times the cubic coefficient of the least-squares cubic through `y`, per sample cubed: the third difference of
/// the curve's own cubic term, which the sample-to-sample wiggle of its third differences averages out of.
double cubic_third(std::span<const double> y) {
    constexpr std::size_t terms = 4;
    const double middle = 0.5 * static_cast<double>(y.size() - 1);
    std::array<std::array<double, terms + 1>, terms> normal{};
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double t = static_cast<double>(i) - middle;
        const std::array<double, terms> row{1.0, t, t * t, t * t * t};
        add_to_normal(normal, row, y[i]);
    }
    if (!eliminate(normal))
        return 0.0;
    return 6.0 * std::abs(normal[3][terms] / normal[3][3]);
}

/// How far the samples of `y` outside [gap_start, gap_end) stand at most from the least-squares quartic through them:
/// the wiggle of a run's sides about the curve that a reader of the file draws through them.
double side_wiggle(std::span<const double> y, std::size_t gap_start, std::size_t gap_end) {
    constexpr std::size_t terms = 5;
    const double middle = 0.5 * static_cast<double>(gap_start + gap_end - 1);
    const double half_width = 0.5 * static_cast<double>(y.size());
    const auto powers = [&](std::size_t i) {
        std::array<double, terms> row{};
        double power = 1.0;
        for (double& value : row) {
            value = power;
            power *= (static_cast<double>(i) - middle) / half_width;
        }
        return row;
    };
    const auto on_a_side = [&](std::size_t i) { return i < gap_start || i >= gap_end; };
    std::array<std::array<double, terms + 1>, terms> normal{};
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (!on_a_side(i))
            continue;
        const std::array<double, terms> row = powers(i);
        add_to_normal(normal, row, y[i]);
    }
    if (!eliminate(normal))
        return 0.0;
    double wiggle = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (!on_a_side(i))
            continue;
        const std::array<double, terms> row = powers(i);
        double curve = 0.0;
        for (std::size_t k = 0; k < terms; ++k)
            curve += normal[k][terms] / normal[k][k] * row[k];
        wiggle = std::max(wiggle, std::abs(y[i] - curve));
    }
    return wiggle;
}

} // namespace

ClipEvidence clip_evidence(dsp::SignalView unclipped, dsp::SignalView clipped, int bits, dsp::SignalView noise) {
    const dsp::Signal plain = written(dsp::Signal(unclipped.begin(), unclipped.end()), bits);
    const std::size_t n = unclipped.size();
    double top = 0.0;
    for (const double sample : clipped)
        top = std::max(top, std::abs(sample));
    // A float's last bit at the file's top, as a generator writing it keeps it.
    const double step = bits != 0 ? std::ldexp(1.0, 1 - bits) : std::ldexp(1.0, std::ilogb(top) - 23);
    ClipEvidence evidence;
    for (std::size_t start = 0; start < n; ++start) {
        if (unclipped[start] == clipped[start])
            continue;
        std::size_t end = start;
        double moved = 0.0;
        for (; end < n && unclipped[end] != clipped[end]; ++end)
            moved = std::max(moved, std::abs(unclipped[end] - clipped[end]) / step);
        const std::size_t run = end - start;
        const std::size_t side = std::clamp(run, least_side, most_side);
        const std::size_t from = start > side ? start - side : 0, to = std::min(n, end + side);
        const double third = to - from > 4 ? cubic_third(std::span(plain).subspan(from, to - from)) / step : 0.0;
        // A curve that rounds flat over a run of several samples bends over it by no more than a step: its cubic term
        // is at most 6 / half^3 steps, which bounds how much more it may bend out to the run's sides.
        const double reach = 0.5 * static_cast<double>(run + 1), half = 0.5 * static_cast<double>(run - 1);
        const double cubic = run > 1 ? std::min(third, 6.0 / (half * half * half)) : third;
        // A sample may stand from its sides' curve as far as the noise that rides on a crest does.
        const double wiggle =
            (noise.empty() ? side_wiggle(std::span(plain).subspan(from, to - from), start - from, end - from)
                           : side_wiggle(noise.subspan(from, to - from), start - from, end - from)) /
            step;
        const double allowed = 1.0 + cubic * reach * reach * reach / 6.0 + wiggle;
        const bool shown = moved > allowed;
        // The figures of the most telling run: the first that shows its clip, else the one nearest to showing it.
        if (!evidence.moved || (shown && !evidence.shown) ||
            (!evidence.shown && moved - allowed > evidence.moved_steps - evidence.allowed_steps))
            evidence = {true, shown, moved, allowed, third, wiggle, run};
        start = end - 1;
    }
    return evidence;
}

} // namespace korvel::app::fixtures
