#include "dsp/design/auto_eq/candidates.h"

#include "base/numeric.h"
#include "dsp/design/auto_eq/problem.h"
#include "dsp/signal/levels.h"

#include <cmath>
#include <functional>
#include <numeric>
#include <optional>

namespace korvel::dsp::auto_eq {

namespace {

constexpr std::size_t peak_regions = 4;
constexpr double smallest_peak_db = 0.05;

/// A stretch of the grid, both ends included, over which the residual keeps its sign.
struct Region {
    std::size_t first = 0;
    std::size_t last = 0;
    double area = 0.0;
};

/// The regions within the band, the largest first.
std::vector<Region> error_regions(std::span<const double> residual, const Problem& problem,
                                  const AutoEqParams& params) {
    const std::size_t last = problem.nearest_grid_index(params.freq_max);
    std::vector<Region> regions;
    for (std::size_t i = std::min(problem.nearest_grid_index(params.freq_min), last); i <= last; ++i) {
        if (regions.empty() || (residual[i - 1] > 0.0) != (residual[i] > 0.0)) {
            regions.push_back({.first = i});
        }
        regions.back().last = i;
        regions.back().area += std::abs(residual[i]);
    }
    std::ranges::stable_sort(regions, [](const Region& a, const Region& b) { return total_less(b.area, a.area); });
    return regions;
}

/// A peak on the largest error of a region, as wide as the error is at half its height.
std::optional<Band> peak_candidate(const Region& region, std::span<const double> residual, const Problem& problem,
                                   const AutoEqParams& params) {
    Band band{
        .kind = FilterType::Peq,
        .freq = {.min = params.freq_min, .max = params.freq_max},
        .q = {.min = params.q_min, .max = params.q_max},
        .gain_db = {.min = params.gain_min, .max = params.gain_max},
    };
    const std::size_t top =
        region.first + first_peak_index(residual.subspan(region.first, region.last - region.first + 1));
    const double height = std::abs(residual[top]);
    if (!(height >= smallest_peak_db) || !band.freq.feasible() || !band.q.feasible() || !band.gain_db.feasible()) {
        return std::nullopt;
    }
    std::size_t low = top;
    while (low > region.first && std::abs(residual[low - 1]) >= height / 2.0) {
        --low;
    }
    std::size_t high = top;
    while (high < region.last && std::abs(residual[high + 1]) >= height / 2.0) {
        ++high;
    }
    const double low_hz = std::fmax(problem.grid_freqs[low], 1.0);
    const double high_hz = std::fmax(problem.grid_freqs[high], 1.0001 * low_hz);
    const double width = high_hz / low_hz * std::exp2(1.0 / grid_points_per_octave);
    band.freq.set(problem.grid_freqs[top]);
    band.q.set(std::sqrt(width) / std::max(width - 1.0, 1e-6));
    band.gain_db.set(residual[top]);
    return band;
}

/// The grid index that leaves the largest mean error on the side that a shelf acts on, the lowest on a tie.
std::size_t shelf_split(bool low, std::span<const double> residual, const Problem& problem,
                        const AutoEqParams& params) {
    const std::size_t first = problem.nearest_grid_index(std::fmax(params.freq_min, 40.0));
    const std::size_t last = problem.nearest_grid_index(std::fmin(params.freq_max, 10000.0));
    if (first >= last) {
        return first;
    }
    std::vector<double> means(residual.size());
    double sum = 0.0;
    for (std::size_t count = 1; count <= residual.size(); ++count) {
        const std::size_t i = low ? count - 1 : residual.size() - count;
        sum += residual[i];
        means[i] = sum / static_cast<double>(count);
    }
    return first + first_peak_index(std::span(means).subspan(first, last - first + 1));
}

/// A plain shelf at the best split, with the gain that projects the residual on its curve.
std::optional<Band> shelf_candidate(FilterType kind, std::span<const double> residual, const Problem& problem,
                                    const AutoEqParams& params) {
    Band band{
        .kind = kind,
        .freq = {.min = std::fmax(params.freq_min, 20.0), .max = std::fmin(params.freq_max, 20000.0)},
        .q = {0.7, 0.5, 0.8},
        .gain_db = {1.0, params.gain_min, params.gain_max},
    };
    if (!band.freq.feasible() || !band.gain_db.feasible()) {
        return std::nullopt;
    }
    band.freq.set(problem.grid_freqs[shelf_split(band.is_low_shelf(), residual, problem, params)]);
    const std::vector<double> unit = band_response_db(band, problem);
    const double area = std::abs(std::accumulate(unit.begin(), unit.end(), 0.0));
    band.gain_db.set(area > 0.0 ? std::inner_product(unit.begin(), unit.end(), residual.begin(), 0.0) / area : 0.0);
    return band;
}

/// The asymmetric shelf whose zeros and poles lie evenly about the frequency of a plain one.
Band asymmetric(Band shelf) {
    const bool low = shelf.is_low_shelf();
    shelf.kind = low ? FilterType::AsymLowShelf : FilterType::AsymHighShelf;
    shelf.freq.set(shelf.freq.value * std::pow(10.0, (low ? -shelf.gain_db.value : shelf.gain_db.value) / 80.0));
    shelf.q = shelf.q2;
    return shelf;
}

} // namespace

std::vector<Band> auto_eq_candidates(std::span<const Band> bands, const Problem& problem, const AutoEqParams& params) {
    std::vector<double> residual = problem.desired;
    for (const Band& band : bands) {
        std::ranges::transform(residual, band_response_db(band, problem), residual.begin(), std::minus{});
    }

    std::vector<Band> candidates;
    const std::vector<Region> regions = error_regions(residual, problem, params);
    for (const Region& region : std::span(regions).first(std::min(regions.size(), peak_regions))) {
        if (const auto peak = peak_candidate(region, residual, problem, params)) {
            candidates.push_back(*peak);
        }
    }
    if (params.use_shelves && std::ranges::none_of(bands, &Band::is_low_shelf)) {
        const auto shelf = shelf_candidate(FilterType::LowShelf, residual, problem, params);
        if (shelf && (params.enable_asym_low_shelf || params.enable_low_shelf)) {
            candidates.push_back(params.enable_asym_low_shelf ? asymmetric(*shelf) : *shelf);
        }
    }
    if (params.use_shelves && std::ranges::none_of(bands, &Band::is_high_shelf)) {
        const auto shelf = shelf_candidate(FilterType::HighShelf, residual, problem, params);
        if (shelf && params.enable_high_shelf) {
            candidates.push_back(*shelf);
        }
        if (shelf && params.enable_asym_high_shelf) {
            candidates.push_back(asymmetric(*shelf));
        }
    }
    return candidates;
}

} // namespace korvel::dsp::auto_eq
