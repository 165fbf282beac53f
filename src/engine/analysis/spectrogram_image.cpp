#include "engine/analysis/spectrogram_image.h"

#include "base/contract.h"
#include "base/parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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
        // NaN takes the bottom colour, as `level_colour` gives it.
        const float position = value > 0.0F ? std::min(value, 1.0F) * steps : 0.0F;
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

std::size_t shown_columns(const ColumnSpan& kept) {
    return kept.last - kept.first + 1;
}

/// Picture rows are drawn this many at a time, each block from the levels of the cells that it reads only.
constexpr std::size_t rows_per_block = 32;

/// Draws blocks of picture rows, bilinear between the levels of the four cells around each pixel: g at (i, j), l in
/// the next row, m in the next column and o in both, each falling back on g where it does not exist.
class PictureRenderer {
public:
    PictureRenderer(const SpectrogramData& data, const SpectrogramLook& look, const LevelScale& scale, ColumnSpan kept,
                    const std::vector<CellBlend>& by_x, const std::vector<CellBlend>& by_y)
        : data_(data), look_(look), scale_(scale), kept_(kept), shown_(shown_columns(kept)), by_x_(by_x), by_y_(by_y) {}

    /// Picture rows `begin` to `end` into the picture `pixels`.
    void render(std::size_t begin, std::size_t end, std::uint8_t* pixels) const {
        if (look_.time_horizontal)
            render_time_across(begin, end, pixels);
        else
            render_frequency_across(begin, end, pixels);
    }

private:
    // The canvas belongs to the display, so a colour goes in as its bytes.
    static void put(std::uint8_t* line, std::size_t x, Rgba colour) {
        std::memcpy(line + x * sizeof(Rgba), &colour, sizeof(Rgba));
    }

    void levels_of_row(std::size_t row, std::size_t first, std::size_t count, float* out, std::size_t stride) const {
        const float reference = look_.per_band_reference ? data_.row_peaks[row] : data_.peak;
        const float* values = data_.map.row(row).data() + kept_.first + first;
        for (std::size_t j = 0; j < count; ++j)
            out[j * stride] = scale_.normalised(values[j], reference);
    }

    // Frequency falls down the picture, so a block reads a few rows; each picture row blends its two rows once into a
    // line across the columns, and each pixel then blends two neighbours of that line.
    void render_time_across(std::size_t begin, std::size_t end, std::uint8_t* pixels) const {
        const std::size_t rows = data_.rows();
        const std::size_t low = by_y_[end - 1].index;
        const std::size_t high = std::min(by_y_[begin].index + 1, rows - 1);
        thread_local std::vector<float> levels;
        thread_local std::vector<float> line;
        levels.resize((high - low + 1) * shown_);
        line.resize(shown_ + 1);
        for (std::size_t row = low; row <= high; ++row)
            levels_of_row(row, 0, shown_, levels.data() + (row - low) * shown_, 1);
        for (std::size_t y = begin; y < end; ++y) {
            const std::size_t i = by_y_[y].index;
            const float a = by_y_[y].fraction;
            const float* g = levels.data() + (i - low) * shown_;
            const float* l = i + 1 < rows ? g + shown_ : g;
            for (std::size_t j = 0; j < shown_; ++j)
                line[j] = l[j] * a + g[j] * (1.0F - a);
            // Past the last column both neighbours are g.
            line[shown_] = g[shown_ - 1] * a + (1.0F - a) * g[shown_ - 1];
            std::uint8_t* out = pixels + y * by_x_.size() * sizeof(Rgba);
            for (std::size_t x = 0; x < by_x_.size(); ++x) {
                const std::size_t j = by_x_[x].index;
                const float b = by_x_[x].fraction;
                put(out, x, palette_.at(line[j + 1] * b + (1.0F - b) * line[j]));
            }
        }
    }

    // Time falls down the picture, so a block reads a few columns of every row, kept column by column.
    void render_frequency_across(std::size_t begin, std::size_t end, std::uint8_t* pixels) const {
        const std::size_t rows = data_.rows();
        const std::size_t low = by_y_[end - 1].index;
        const std::size_t high = std::min(by_y_[begin].index + 1, shown_ - 1);
        thread_local std::vector<float> levels;
        levels.resize((high - low + 1) * rows);
        for (std::size_t row = 0; row < rows; ++row)
            levels_of_row(row, low, high - low + 1, levels.data() + row, rows);
        for (std::size_t y = begin; y < end; ++y) {
            const std::size_t j = by_y_[y].index;
            const float b = by_y_[y].fraction;
            const bool next_column = j + 1 < shown_;
            const float* column = levels.data() + (j - low) * rows;
            const float* after = next_column ? column + rows : column;
            std::uint8_t* out = pixels + y * by_x_.size() * sizeof(Rgba);
            for (std::size_t x = 0; x < by_x_.size(); ++x) {
                const std::size_t i = by_x_[x].index;
                const float a = by_x_[x].fraction;
                const bool next_row = i + 1 < rows;
                const float g = column[i];
                const float l = next_row ? column[i + 1] : g;
                const float m = next_column ? after[i] : g;
                const float o = next_row && next_column ? after[i + 1] : g;
                put(out, x, palette_.at((o * a + (1.0F - a) * m) * b + (1.0F - b) * (l * a + g * (1.0F - a))));
            }
        }
    }

    const SpectrogramData& data_;
    const SpectrogramLook& look_;
    const LevelScale& scale_;
    ColumnSpan kept_;
    std::size_t shown_;
    const std::vector<CellBlend>& by_x_;
    const std::vector<CellBlend>& by_y_;
    Palette palette_;
};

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

SpectrogramLayout spectrogram_layout(const SpectrogramData& data, const SpectrogramLook& look) {
    SpectrogramLayout layout;
    SpectrogramFrame& frame = layout.frame;
    frame.log_freq_min = data.log_freq_min;
    frame.log_freq_max = data.log_freq_max;
    frame.periods_axis = data.periods_axis;
    const std::size_t columns = data.columns();
    frame.side = spectrogram_image_side(data.rows());
    if (data.rows() == 0 || columns == 0)
        return layout;
    const LevelScale scale{look.min_db, look.max_db - look.min_db};
    const ColumnSpan kept =
        look.crop.manual ? manual_columns(data, look.crop) : automatic_columns(data, scale, look.per_band_reference);
    const double span = data.time_end - data.time_start;
    const double steps = static_cast<double>(std::max<std::size_t>(columns, 2) - 1);
    frame.shown_time_start = data.time_start + span * static_cast<double>(kept.first) / steps;
    frame.shown_time_end = data.time_start + span * static_cast<double>(kept.last) / steps;
    layout.first_column = kept.first;
    layout.last_column = kept.last;
    return layout;
}

bool draw_spectrogram_image(const SpectrogramData& data, const SpectrogramLook& look, const SpectrogramLayout& layout,
                            std::span<std::uint8_t> pixels, const std::atomic<bool>& cancel) {
    const std::size_t side = layout.frame.side;
    require(pixels.size() == side * side * sizeof(Rgba), "a canvas of the picture's size");
    if (cancelled(cancel))
        return false;
    const std::size_t rows = data.rows();
    if (side == 0)
        return true;
    if (rows == 0 || data.columns() == 0) {
        // Nothing to show: every pixel at the bottom of the range.
        const Rgba bottom = level_colour(0.0);
        for (std::size_t k = 0; k < side * side; ++k)
            std::memcpy(pixels.data() + k * sizeof(Rgba), &bottom, sizeof(Rgba));
        return true;
    }
    const ColumnSpan kept{layout.first_column, layout.last_column};
    const LevelScale scale{look.min_db, look.max_db - look.min_db};
    // Time horizontal: frequency rises up the picture and time runs to the right; else frequency runs to the right
    // and time rises up the picture.
    const std::size_t shown = shown_columns(kept);
    const std::vector<CellBlend> by_x = look.time_horizontal ? blends(side, shown, false) : blends(side, rows, false);
    const std::vector<CellBlend> by_y = look.time_horizontal ? blends(side, rows, true) : blends(side, shown, true);
    const PictureRenderer renderer{data, look, scale, kept, by_x, by_y};
    parallel_for_ranges(side, rows_per_block, [&](std::size_t begin, std::size_t end) {
        for (std::size_t block = begin; block < end; block += rows_per_block) {
            if (cancelled(cancel))
                return;
            renderer.render(block, std::min(block + rows_per_block, end), pixels.data());
        }
    });
    return !cancelled(cancel);
}

std::optional<SpectrogramImage> render_spectrogram_image(const SpectrogramData& data, const SpectrogramLook& look,
                                                         const std::atomic<bool>& cancel) {
    const SpectrogramLayout layout = spectrogram_layout(data, look);
    SpectrogramImage image{.side = layout.frame.side,
                           .shown_time_start = layout.frame.shown_time_start,
                           .shown_time_end = layout.frame.shown_time_end,
                           .log_freq_min = layout.frame.log_freq_min,
                           .log_freq_max = layout.frame.log_freq_max,
                           .periods_axis = layout.frame.periods_axis};
    image.pixels.resize(image.side * image.side);
    const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(image.pixels.data()),
                                        image.pixels.size() * sizeof(Rgba));
    if (!draw_spectrogram_image(data, look, layout, bytes, cancel))
        return std::nullopt;
    return image;
}

} // namespace korvel::engine
