#pragma once

#include "engine/analysis/level_colour.h"
#include "engine/analysis/spectrogram.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

/// The surface of a waterfall: a map resampled onto a display grid of levels between the bottom (0) and the top (1)
/// of the colour range, with their colours and surface normals.
namespace korvel::engine {

/// Which part of a map a grid shows, and how.
struct WaterfallGridKey {
    SharedSpectrogram data; ///< Held, so that another map can never pass for it.
    double min_db = -30.0;
    double max_db = 0.0;
    std::size_t cols = 0; ///< Along time.
    std::size_t rows = 0; ///< Along frequency.
    double shown_time_start = 0.0;
    double shown_time_end = 0.0;
    bool per_band = false;

    bool operator==(const WaterfallGridKey&) const = default;
};

struct WaterfallGrid {
    WaterfallGridKey key;
    std::vector<float> values; ///< Row-major, `rows` × `cols`, within 0 … 1.
    std::vector<Rgba> colours;
    std::vector<std::array<float, 3>> normals; ///< Unit normals: time, frequency and height components.
    std::size_t cols = 0;
    std::size_t rows = 0;
    double time_start = 0.0; ///< The time range that the columns cover.
    double time_end = 0.0;
};

/// The surface is this high over a floor of 1 × 1.
inline constexpr float waterfall_height = 0.42F;

/// The grid's size for an area of this many points: nine tenths of it, from 180 to 1000 each way.
std::pair<std::size_t, std::size_t> waterfall_grid_size(float width, float height);

/// Builds the grid of `key` from its map: each coarse cell the mean of up to 8 × 8 samples raised towards their
/// maximum, then a bicubic (Catmull-Rom) resampling onto the display grid.
WaterfallGrid build_waterfall_grid(const WaterfallGridKey& key);

/// The grid's value at a point of the floor (t and f from -0.5 to 0.5), interpolated over the cell's two triangles.
/// Inline, as a slice of the waterfall asks it for each of its points.
inline float sample_waterfall_grid(const WaterfallGrid& grid, double t, double f) {
    if (grid.cols < 2 || grid.rows < 2)
        return 0.0F;
    const double x =
        std::clamp((t + 0.5) * static_cast<double>(grid.cols - 1), 0.0, static_cast<double>(grid.cols - 1));
    const double y =
        std::clamp((f + 0.5) * static_cast<double>(grid.rows - 1), 0.0, static_cast<double>(grid.rows - 1));
    const auto c0 = static_cast<std::size_t>(x);
    const auto r0 = static_cast<std::size_t>(y);
    const std::size_t c1 = std::min(c0 + 1, grid.cols - 1);
    const std::size_t r1 = std::min(r0 + 1, grid.rows - 1);
    const auto fx = static_cast<float>(x - static_cast<double>(c0));
    const auto fy = static_cast<float>(y - static_cast<double>(r0));
    const float a = grid.values[r0 * grid.cols + c0];
    const float b = grid.values[r0 * grid.cols + c1];
    const float c = grid.values[r1 * grid.cols + c1];
    const float d = grid.values[r1 * grid.cols + c0];
    return fy <= fx ? a + fx * (b - a) + fy * (c - b) : a + fx * (c - d) + fy * (d - a);
}

/// 1, 2 and 5 times each power of ten from 10^`log_low` to 10^`log_high`.
std::vector<double> log_decade_ticks(double log_low, double log_high);

/// Round values about `count` to the range; the ends when there are none.
std::vector<double> nice_linear_ticks(std::size_t count, double start, double end);

} // namespace korvel::engine
