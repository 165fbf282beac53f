#pragma once

#include "base/allocator.h"
#include "engine/analysis/cell_block.h"
#include "engine/analysis/level_colour.h"
#include "engine/analysis/spectrogram.h"
#include "engine/analysis/spectrogram_tables.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

/// From a computed map to the picture that a plot shows: smoothing across frequency, levels, crop and colours.
namespace korvel::engine {

/// What a picture shows, without its pixels.
struct SpectrogramFrame {
    std::size_t side = 0;
    double shown_time_start = 0.0; ///< Of the first column shown: ms, or periods.
    double shown_time_end = 0.0;
    double log_freq_min = 0.0;
    double log_freq_max = 0.0;
    bool periods_axis = false;
    std::size_t rows = 0;    ///< Of the map, over the frequency range.
    std::size_t columns = 0; ///< Of the map, over the time shown.
};

/// How a map becomes a picture.
struct SpectrogramLook {
    double min_db = -30.0;
    double max_db = 0.0;
    bool time_horizontal = true;
    bool per_band_reference = false; ///< Each row relative to its own peak.
    TimeCrop crop;
    MapPoints view; ///< Of the view that shows the picture, whose cells that share a point show their loudest.
};

/// The picture side: twice the rows, at most 8192.
std::size_t spectrogram_image_side(std::size_t rows);

/// Each column averaged over rows within `half_width_oct` octaves either side. A width of 0 or less gives the very
/// same map; a map that cannot be smoothed comes back as a copy. Nothing when cancelled.
std::optional<SharedSpectrogram> smooth_spectrogram(const SharedSpectrogram& data, double half_width_oct,
                                                    const std::atomic<bool>& cancel);

/// What the picture of a map shows, and the columns that it keeps.
struct SpectrogramLayout {
    SpectrogramFrame frame;
    std::size_t first_column = 0;
    std::size_t last_column = 0;
};

/// The side, the crop and the ranges of the picture of `data`.
SpectrogramLayout spectrogram_layout(const SpectrogramData& data, const SpectrogramLook& look);

/// The level of each cell of a map against its reference, kept so that a new colour range takes no logarithm: the
/// levels in dB depend on the map and the choice of reference only.
struct SpectrogramLevels {
    std::size_t rows = 0;
    std::size_t columns = 0;
    bool per_band_reference = false;
    /// log10(value / reference) row by row; NaN where either is not above 0.
    std::vector<float, UninitialisedAllocator<float>> log_ratios;
};

using SharedLevels = std::shared_ptr<const SpectrogramLevels>;

/// The levels of `data` against the peak of the map, or of each row with `per_band_reference`. Nothing when
/// cancelled.
std::optional<SpectrogramLevels> spectrogram_levels(const SpectrogramData& data, bool per_band_reference,
                                                    const std::atomic<bool>& cancel);

/// Each cell at the level of the loudest of its block of `block` (silent cells count only when the whole block is
/// silent), the blocks counted from the first row and the first column kept.
SpectrogramLevels pooled_levels(const SpectrogramLevels& levels, CellBlock block, std::size_t first_column);

/// Draws the picture of `layout` from the levels of its map into `pixels`: side × side colours of 4 bytes, red
/// first, row by row from the top. The look's reference must be that of the levels. False when cancelled.
bool draw_spectrogram_image(const SpectrogramLevels& levels, const SpectrogramLook& look,
                            const SpectrogramLayout& layout, std::span<std::uint8_t> pixels,
                            const std::atomic<bool>& cancel);

} // namespace korvel::engine
