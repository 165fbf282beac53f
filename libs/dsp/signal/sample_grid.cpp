#include "dsp/signal/sample_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace korvel::dsp {
namespace {

/// How many distinct magnitudes on the grid it takes to show one: a square wave or a lone pulse lies on any grid that
/// its few values span.
constexpr std::size_t least_grid_values = 8;

/// How much coarser than the samples' storage precision a grid must be to be told from it: within that precision a
/// sample lies this far from its code at most, where the grid's codes are no more than a few hundred thousand.
constexpr double least_step_over_precision = 64.0;

/// The spacing of the numbers of the samples' storage about `x`: of single-precision floats where every sample is one.
double spacing_at(double x, bool single) {
    x = std::abs(x);
    if (single) {
        const auto f = static_cast<float>(x);
        return static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity()) - f);
    }
    return std::nextafter(x, std::numeric_limits<double>::infinity()) - x;
}

} // namespace

std::optional<double> sample_grid_step(SignalView samples) {
    if (!std::ranges::all_of(samples, [](double x) { return std::isfinite(x); }))
        return std::nullopt;
    const bool single =
        std::ranges::all_of(samples, [](double x) { return static_cast<double>(static_cast<float>(x)) == x; });
    double peak = 0.0, least = std::numeric_limits<double>::infinity();
    for (const double x : samples) {
        peak = std::max(peak, std::abs(x));
        if (x != 0.0)
            least = std::min(least, std::abs(x));
    }
    if (peak == 0.0)
        return std::nullopt;
    // The least step the samples show: a quiet stretch holds single codes, and neighbours one code apart. Only small
    // samples tell it to their precision: the difference of two large ones is off by the spacing of their floats.
    double step = least;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i] != samples[i - 1] && std::max(std::abs(samples[i]), std::abs(samples[i - 1])) <= 64.0 * least)
            step = std::min(step, std::abs(samples[i] - samples[i - 1]));
    if (spacing_at(peak, single) * least_step_over_precision > step)
        return std::nullopt;
    // A sample of a whole number of codes, stored to its precision, gives the step to that relative precision where
    // the step it is counted in is good enough to count its codes: from a few codes up to the peak, each count sharpens
    // the step for the next.
    for (double reach = 64.0;; reach *= 64.0) {
        double largest = 0.0;
        for (const double x : samples)
            if (std::abs(x) <= reach * step)
                largest = std::max(largest, std::abs(x));
        // Where the least step is far under every sample, none lies within its reach yet.
        if (largest > 0.0)
            step = largest / std::round(largest / step);
        if (largest == peak)
            break;
    }
    const double peak_error = spacing_at(peak, single) / peak;
    std::vector<double> values;
    for (const double x : samples) {
        const double codes = std::abs(x) / step;
        const double code = std::round(codes);
        // Each sample's own storage and the step's error carried over its codes, both at most half a spacing, doubled
        // for the division's own rounding.
        const double allowed = 2.0 * (spacing_at(x, single) / step + code * peak_error);
        if (std::abs(codes - code) > allowed)
            return std::nullopt;
        if (values.size() < least_grid_values && code != 0.0 && std::ranges::find(values, code) == values.end())
            values.push_back(code);
    }
    if (values.size() < least_grid_values)
        return std::nullopt;
    return step;
}

} // namespace korvel::dsp
