#pragma once

#include "engine/analysis/level_colour.h"
#include "engine/analysis/spectrogram.h"

#include <array>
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
float sample_waterfall_grid(const WaterfallGrid& grid, double t, double f);

/// 1, 2 and 5 times each power of ten from 10^`log_low` to 10^`log_high`.
std::vector<double> log_decade_ticks(double log_low, double log_high);

/// Round values about `count` to the range; the ends when there are none.
std::vector<double> nice_linear_ticks(std::size_t count, double start, double end);

} // namespace korvel::engine
