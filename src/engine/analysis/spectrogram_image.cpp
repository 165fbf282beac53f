#include "engine/analysis/spectrogram_image.h"

#include "base/parallel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvel::engine {
namespace {

constexpr std::size_t max_image_side = 8192;
/// Columns kept either side of the audible ones by the automatic crop.
constexpr std::size_t crop_margin = 2;

bool cancelled(const std::atomic<bool>& cancel) {
    return cancel.load(std::memory_order_relaxed);
}

std::size_t rounded_column(double value, std::size_t columns) {
    const double rounded = std::round(value);
    if (!(rounded > 0.0))
        return 0;
    return std::min(static_cast<std::size_t>(std::min(rounded, 1e18)), columns - 1);
}

/// Maps levels in dB onto 0 … 1 across the colour range, without clamping.
struct LevelScale {
    double min_db;
    double range_db;

    float normalised(float value, float reference) const {
        const double level = value > 0.0F && reference > 0.0F ? 20.0 * std::log10(value / reference) : min_db - 1.0;
        return static_cast<float>((level - min_db) / range_db);
    }
};

struct ColumnSpan {
    std::size_t first = 0;
    std::size_t last = 0;
};

ColumnSpan manual_columns(const SpectrogramData& data, const TimeCrop& crop) {
    const std::size_t columns = data.columns();
    const ColumnSpan all{0, columns - 1};
    const double span = data.time_end - data.time_start;
    if (std::abs(span) < 1e-12)
        return all;
    const double steps = static_cast<double>(std::max<std::size_t>(columns, 2) - 1);
    const std::size_t a = rounded_column((crop.start - data.time_start) / span * steps, columns);
    const std::size_t b = rounded_column((crop.end - data.time_start) / span * steps, columns);
    return a < b ? ColumnSpan{a, b} : all;
}

/// The audible columns (any row above the bottom of the range) with a margin, or all of them.
ColumnSpan automatic_columns(const SpectrogramData& data, const LevelScale& scale, bool per_band) {
    const std::size_t columns = data.columns();
    const ColumnSpan all{0, columns - 1};
    if (data.rows() == 0 || columns <= 1)
        return all;
    const std::vector<ColumnSpan> heard = parallel_map(data.rows(), [&](std::size_t row) {
        const float reference = per_band ? data.row_peaks[row] : data.peak;
        const std::span<const float> values = data.map.row(row);
        ColumnSpan found{columns, 0};
        if (!(reference > 0.0F))
            return found;
        // Above the bottom of the range, without a logarithm for each cell.
        const auto threshold = static_cast<float>(reference * std::pow(10.0, scale.min_db / 20.0));
        for (std::size_t j = 0; j < columns; ++j)
            if (values[j] > threshold) {
                found.first = std::min(found.first, j);
                found.last = j;
            }
        return found;
    });
    ColumnSpan audible{columns, 0};
    for (const ColumnSpan& row : heard)
        if (row.first < columns) {
            audible.first = std::min(audible.first, row.first);
            audible.last = std::max(audible.last, row.last);
        }
    if (audible.first >= columns)
        return all;
    const ColumnSpan kept{audible.first > crop_margin ? audible.first - crop_margin : 0,
                          std::min(audible.last + crop_margin, columns - 1)};
    return kept.first < kept.last ? kept : all;
}

/// `level_colour` in steps of 1/4096, which no eye tells apart, looked up in place of computed for each pixel.
class Palette {
public:
    Palette() {
        for (std::size_t i = 0; i < steps; ++i)
            colours_[i] = level_colour(static_cast<double>(i) / steps);
    }

    Rgba at(float value) const {
        const float position = std::clamp(value, 0.0F, 1.0F) * steps;
        return colours_[std::min(static_cast<std::size_t>(position), steps - 1)];
    }

private:
    static constexpr std::size_t steps = 4096;
    std::array<Rgba, steps> colours_{};
};

/// Where a pixel falls between two cells along one axis.
struct CellBlend {
    std::size_t index = 0;
    float fraction = 0.0F;
};

std::vector<CellBlend> blends(std::size_t side, std::size_t cells, bool reversed) {
    std::vector<CellBlend> out(side);
    const double last = static_cast<double>(cells - 1);
    for (std::size_t k = 0; k < side; ++k) {
        const double u = static_cast<double>(k) / static_cast<double>(side);
        const double position = last * (reversed ? 1.0 - u : u);
        const std::size_t index = std::min(static_cast<std::size_t>(std::max(std::floor(position), 0.0)), cells - 1);
        out[k] = {index, static_cast<float>(std::clamp(position - static_cast<double>(index), 0.0, 1.0))};
    }
    return out;
}

} // namespace

std::size_t spectrogram_image_side(std::size_t rows) {
    return std::min(2 * rows, max_image_side);
}

std::optional<SharedSpectrogram> smooth_spectrogram(const SharedSpectrogram& data, double half_width_oct,
                                                    const std::atomic<bool>& cancel) {
    if (!(half_width_oct > 0.0))
        return data;
    const std::size_t rows = data->rows();
    const std::size_t columns = data->columns();
    const double octaves = (data->log_freq_max - data->log_freq_min) / std::log10(2.0);
    const double half_rows = octaves > 0.0 ? std::round(half_width_oct * static_cast<double>(rows - 1) / octaves) : 0.0;
    auto smoothed = std::make_shared<SpectrogramData>(*data);
    if (rows <= 2 || columns == 0 || !(octaves > 0.0) || half_rows < 1.0)
        return smoothed;
    const auto half = static_cast<std::size_t>(std::min(half_rows, static_cast<double>(rows)));
    const std::vector<float>& source = data->map.values;
    std::vector<float>& target = smoothed->map.values;
    parallel_for_ranges(columns, 16, [&](std::size_t begin, std::size_t end) {
        if (cancelled(cancel))
            return;
        std::vector<double> prefix(rows + 1);
        for (std::size_t j = begin; j < end; ++j) {
            for (std::size_t i = 0; i < rows; ++i)
                prefix[i + 1] = prefix[i] + static_cast<double>(source[i * columns + j]);
            for (std::size_t i = 0; i < rows; ++i) {
                const std::size_t lo = i > half ? i - half : 0;
                const std::size_t hi = std::min(i + half + 1, rows);
                target[i * columns + j] = static_cast<float>((prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo));
            }
        }
    });
    if (cancelled(cancel))
        return std::nullopt;
    std::tie(smoothed->row_peaks, smoothed->peak) = row_peaks(smoothed->map);
    return smoothed;
}

std::optional<SpectrogramImage> render_spectrogram_image(const SpectrogramData& data, const SpectrogramLook& look,
                                                         const std::atomic<bool>& cancel) {
    SpectrogramImage image;
    image.log_freq_min = data.log_freq_min;
    image.log_freq_max = data.log_freq_max;
    image.periods_axis = data.periods_axis;
    const std::size_t rows = data.rows();
    const std::size_t columns = data.columns();
    image.side = spectrogram_image_side(rows);
    if (rows == 0 || columns == 0 || image.side == 0)
        return image;

    const LevelScale scale{look.min_db, look.max_db - look.min_db};
    const ColumnSpan kept =
        look.crop.manual ? manual_columns(data, look.crop) : automatic_columns(data, scale, look.per_band_reference);
    if (cancelled(cancel))
        return std::nullopt;
    const double span = data.time_end - data.time_start;
    const double steps = static_cast<double>(std::max<std::size_t>(columns, 2) - 1);
    image.shown_time_start = data.time_start + span * static_cast<double>(kept.first) / steps;
    image.shown_time_end = data.time_start + span * static_cast<double>(kept.last) / steps;

    // Levels of the kept cells only: the crop comes before the conversion.
    const std::size_t shown = kept.last - kept.first + 1;
    std::vector<float> levels(rows * shown);
    parallel_for(rows, [&](std::size_t row) {
        const float reference = look.per_band_reference ? data.row_peaks[row] : data.peak;
        const float* values = data.map.row(row).data() + kept.first;
        float* out = levels.data() + row * shown;
        for (std::size_t j = 0; j < shown; ++j)
            out[j] = scale.normalised(values[j], reference);
    });
    if (cancelled(cancel))
        return std::nullopt;

    const std::size_t side = image.side;
    // Time horizontal: frequency rises up the picture and time runs to the right; else frequency runs to the right
    // and time rises up the picture.
    const std::vector<CellBlend> by_x = look.time_horizontal ? blends(side, shown, false) : blends(side, rows, false);
    const std::vector<CellBlend> by_y = look.time_horizontal ? blends(side, rows, true) : blends(side, shown, true);
    const Palette palette;
    image.pixels.resize(side * side);
    // Bilinear between the four cells around each pixel: g at (i, j), l the next row, m the next column, o both.
    const auto blend = [&](const CellBlend& freq, const CellBlend& time) {
        const std::size_t i = freq.index;
        const std::size_t j = time.index;
        const bool next_row = i + 1 < rows;
        const bool next_column = j + 1 < shown;
        const float* row = levels.data() + i * shown;
        const float* above = next_row ? row + shown : row;
        const float g = row[j];
        const float l = next_row ? above[j] : g;
        const float m = next_column ? row[j + 1] : g;
        const float o = next_row && next_column ? above[j + 1] : g;
        const float a = freq.fraction;
        const float b = time.fraction;
        return (o * a + (1.0F - a) * m) * b + (1.0F - b) * (l * a + g * (1.0F - a));
    };
    parallel_for_ranges(side, 8, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            if (cancelled(cancel))
                return;
            Rgba* out = image.pixels.data() + y * side;
            if (look.time_horizontal) {
                const CellBlend& freq = by_y[y];
                for (std::size_t x = 0; x < side; ++x)
                    out[x] = palette.at(blend(freq, by_x[x]));
            } else {
                const CellBlend& time = by_y[y];
                for (std::size_t x = 0; x < side; ++x)
                    out[x] = palette.at(blend(by_x[x], time));
            }
        }
    });
    if (cancelled(cancel))
        return std::nullopt;
    return image;
}

} // namespace korvel::engine
