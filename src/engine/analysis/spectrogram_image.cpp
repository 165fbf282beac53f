#include "engine/analysis/spectrogram_image.h"

#include "base/contract.h"
#include "base/parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <optional>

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

    /// Of a cell whose level is 20 · `log_ratio` dB; a silent cell (NaN) lies 1 dB below the range.
    float normalised(float log_ratio) const {
        const double level = std::isnan(log_ratio) ? min_db - 1.0 : 20.0 * log_ratio;
        return static_cast<float>((level - min_db) / range_db);
    }

    /// `normalised` of `count` cells in a row, two at a time in the same double arithmetic.
    void normalise(const float* log_ratios, std::size_t count, float* out) const {
        const __m128d twenty = _mm_set1_pd(20.0);
        const __m128d min = _mm_set1_pd(min_db);
        const __m128d range = _mm_set1_pd(range_db);
        const __m128 silent = _mm_set1_ps(normalised(std::numeric_limits<float>::quiet_NaN()));
        std::size_t j = 0;
        for (; j + 4 <= count; j += 4) {
            const __m128 ratio = _mm_loadu_ps(log_ratios + j);
            const __m128d low = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(twenty, _mm_cvtps_pd(ratio)), min), range);
            const __m128d high =
                _mm_div_pd(_mm_sub_pd(_mm_mul_pd(twenty, _mm_cvtps_pd(_mm_movehl_ps(ratio, ratio))), min), range);
            const __m128 level = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
            const __m128 is_silent = _mm_cmpunord_ps(ratio, ratio);
            _mm_storeu_ps(out + j, _mm_or_ps(_mm_and_ps(is_silent, silent), _mm_andnot_ps(is_silent, level)));
        }
        for (; j < count; ++j)
            out[j] = normalised(log_ratios[j]);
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

/// The columns that lie over the response itself, not over the silence that the transform added around it; all of them
/// where none does.
ColumnSpan response_columns(const SpectrogramData& data) {
    const std::size_t columns = data.columns();
    const ColumnSpan all{0, columns - 1};
    const double span = data.time_end - data.time_start;
    if (!(std::abs(span) >= 1e-12))
        return all;
    const double steps = static_cast<double>(std::max<std::size_t>(columns, 2) - 1);
    const double first = std::ceil((data.response_start - data.time_start) / span * steps - 1e-9);
    const double last = std::floor((data.response_end - data.time_start) / span * steps + 1e-9);
    const ColumnSpan within{first > 0.0 ? std::min(static_cast<std::size_t>(std::min(first, 1e18)), columns - 1) : 0,
                            rounded_column(last, columns)};
    return within.first < within.last ? within : all;
}

/// The audible columns (any row above the bottom of the range) with a margin, within the response, or all of those:
/// a transform's long low bands spread before and after the response, where nothing was measured.
ColumnSpan automatic_columns(const SpectrogramData& data, const LevelScale& scale, bool per_band) {
    const std::size_t columns = data.columns();
    const ColumnSpan all = response_columns(data);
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
        const auto heard_cell = [threshold](float value) { return value > threshold; };
        const auto first = std::ranges::find_if(values, heard_cell);
        if (first == values.end())
            return found;
        // The last one is looked for from the end, which a loud row reaches at once.
        const auto last = std::ranges::find_if(values.rbegin(), values.rend(), heard_cell);
        return ColumnSpan{static_cast<std::size_t>(first - values.begin()),
                          static_cast<std::size_t>(values.rend() - last) - 1};
    });
    ColumnSpan audible{columns, 0};
    for (const ColumnSpan& row : heard)
        if (row.first < columns) {
            audible.first = std::min(audible.first, row.first);
            audible.last = std::max(audible.last, row.last);
        }
    if (audible.first >= columns)
        return all;
    const ColumnSpan kept{std::max(audible.first > crop_margin ? audible.first - crop_margin : 0, all.first),
                          std::min(audible.last + crop_margin, all.last)};
    return kept.first < kept.last ? kept : all;
}

/// `level_colour` in steps of 1/4096, which no eye tells apart, looked up in place of computed for each pixel.
class Palette {
public:
    Palette() {
        for (std::size_t i = 0; i < steps; ++i) {
            const Rgba colour = level_colour(static_cast<double>(i) / steps);
            std::memcpy(&colours_[i], &colour, sizeof(Rgba));
        }
    }

    /// The colours of `count` pixels into `out`, four bytes each: `four(x)` gives the values of pixels x to x + 3
    /// and `one(x)` that of pixel x alone, in the same arithmetic. A picture is far larger than the caches and goes to
    /// the display next, so whole lines of it are written past them.
    template <class Four, class One>
    void paint(std::size_t count, std::uint8_t* out, const Four& four, const One& one) const {
        std::size_t x = 0;
        for (; x < count && reinterpret_cast<std::uintptr_t>(out + x * sizeof(Rgba)) % 16 != 0; ++x)
            put(out, x, at(one(x)));
        const __m128 zero = _mm_setzero_ps();
        const __m128 unit = _mm_set1_ps(1.0F);
        const __m128 scale = _mm_set1_ps(static_cast<float>(steps));
        const __m128 top = _mm_set1_ps(static_cast<float>(steps - 1));
        for (; x + 4 <= count; x += 4) {
            // As `at`: NaN and what lies below 0 take the bottom colour (the maximum gives its second operand for NaN).
            const __m128 value = _mm_min_ps(_mm_max_ps(four(x), zero), unit);
            alignas(16) std::array<std::int32_t, 4> index{};
            _mm_store_si128(reinterpret_cast<__m128i*>(index.data()),
                            _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(value, scale), top)));
            const __m128i colours =
                _mm_setr_epi32(colours_[index[0]], colours_[index[1]], colours_[index[2]], colours_[index[3]]);
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + x * sizeof(Rgba)), colours);
        }
        for (; x < count; ++x)
            put(out, x, at(one(x)));
    }

private:
    std::int32_t at(float value) const {
        // NaN takes the bottom colour, as `level_colour` gives it.
        const float position = value > 0.0F ? std::min(value, 1.0F) * steps : 0.0F;
        return colours_[std::min(static_cast<std::size_t>(position), steps - 1)];
    }

    // The canvas belongs to the display, so a colour goes in as its bytes.
    static void put(std::uint8_t* line, std::size_t x, std::int32_t colour) {
        std::memcpy(line + x * sizeof(Rgba), &colour, sizeof(Rgba));
    }

    static constexpr std::size_t steps = 4096;
    std::array<std::int32_t, steps> colours_{};
};

/// Where each pixel falls between two cells along one axis: the first cell, and the weights of the next one and of
/// the first.
struct CellBlends {
    std::vector<std::uint32_t> index;
    std::vector<float> fraction;
    std::vector<float> rest;
};

CellBlends blends(std::size_t side, std::size_t cells, bool reversed) {
    CellBlends out{std::vector<std::uint32_t>(side), std::vector<float>(side), std::vector<float>(side)};
    const double last = static_cast<double>(cells - 1);
    for (std::size_t k = 0; k < side; ++k) {
        const double u = static_cast<double>(k) / static_cast<double>(side);
        const double position = last * (reversed ? 1.0 - u : u);
        const std::size_t index = std::min(static_cast<std::size_t>(std::max(std::floor(position), 0.0)), cells - 1);
        out.index[k] = static_cast<std::uint32_t>(index);
        out.fraction[k] = static_cast<float>(std::clamp(position - static_cast<double>(index), 0.0, 1.0));
        out.rest[k] = 1.0F - out.fraction[k];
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
    PictureRenderer(const SpectrogramLevels& levels, const SpectrogramLook& look, const LevelScale& scale,
                    ColumnSpan kept, const CellBlends& by_x, const CellBlends& by_y)
        : levels_(levels), look_(look), scale_(scale), kept_(kept), shown_(shown_columns(kept)), by_x_(by_x),
          by_y_(by_y) {}

    /// Picture rows `begin` to `end` into the picture `pixels`.
    void render(std::size_t begin, std::size_t end, std::uint8_t* pixels) const {
        if (look_.time_horizontal)
            render_time_across(begin, end, pixels);
        else
            render_frequency_across(begin, end, pixels);
        // The pixels went past the caches: they reach memory before the loop's end is seen by the caller.
        _mm_sfence();
    }

private:
    const float* log_ratios(std::size_t row) const {
        return levels_.log_ratios.data() + row * levels_.columns + kept_.first;
    }

    std::uint8_t* picture_row(std::uint8_t* pixels, std::size_t y) const { return pixels + y * side() * sizeof(Rgba); }

    std::size_t side() const { return by_x_.index.size(); }

    // Frequency falls down the picture, so a block reads a few rows; each picture row blends its two rows once into a
    // line across the columns, and each pixel then blends two neighbours of that line.
    void render_time_across(std::size_t begin, std::size_t end, std::uint8_t* pixels) const {
        const std::size_t rows = levels_.rows;
        const std::size_t low = by_y_.index[end - 1];
        const std::size_t high = std::min<std::size_t>(by_y_.index[begin] + 1, rows - 1);
        thread_local std::vector<float> levels;
        thread_local std::vector<float> line;
        levels.resize((high - low + 1) * shown_);
        line.resize(shown_ + 1);
        for (std::size_t row = low; row <= high; ++row)
            scale_.normalise(log_ratios(row), shown_, levels.data() + (row - low) * shown_);
        const std::uint32_t* const column = by_x_.index.data();
        const float* const next_weight = by_x_.fraction.data();
        const float* const weight = by_x_.rest.data();
        const float* const blended = line.data();
        const auto one = [&](std::size_t x) {
            return blended[column[x] + 1] * next_weight[x] + weight[x] * blended[column[x]];
        };
        const auto four = [&](std::size_t x) {
            const std::uint32_t* j = column + x;
            const __m128 first = _mm_setr_ps(blended[j[0]], blended[j[1]], blended[j[2]], blended[j[3]]);
            const __m128 next = _mm_setr_ps(blended[j[0] + 1], blended[j[1] + 1], blended[j[2] + 1], blended[j[3] + 1]);
            return _mm_add_ps(_mm_mul_ps(next, _mm_loadu_ps(next_weight + x)),
                              _mm_mul_ps(_mm_loadu_ps(weight + x), first));
        };
        for (std::size_t y = begin; y < end; ++y) {
            const std::size_t i = by_y_.index[y];
            const float a = by_y_.fraction[y];
            const float* g = levels.data() + (i - low) * shown_;
            const float* l = i + 1 < rows ? g + shown_ : g;
            blend_rows(l, g, a, by_y_.rest[y], line.data());
            // Past the last column both neighbours are g.
            line[shown_] = g[shown_ - 1] * a + (1.0F - a) * g[shown_ - 1];
            palette_.paint(side(), picture_row(pixels, y), four, one);
        }
    }

    /// line[j] = l[j]·a + g[j]·(1 − a) across the shown columns.
    void blend_rows(const float* l, const float* g, float a, float rest, float* line) const {
        const __m128 next = _mm_set1_ps(a);
        const __m128 first = _mm_set1_ps(rest);
        std::size_t j = 0;
        for (; j + 4 <= shown_; j += 4)
            _mm_storeu_ps(line + j,
                          _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(l + j), next), _mm_mul_ps(_mm_loadu_ps(g + j), first)));
        for (; j < shown_; ++j)
            line[j] = l[j] * a + g[j] * rest;
    }

    // Time falls down the picture, so a block reads a few columns of every row, kept column by column. Each of these
    // columns blends its two rows around each pixel once, and each picture row then blends two of those columns.
    void render_frequency_across(std::size_t begin, std::size_t end, std::uint8_t* pixels) const {
        const std::size_t rows = levels_.rows;
        const std::size_t low = by_y_.index[end - 1];
        const std::size_t high = std::min<std::size_t>(by_y_.index[begin] + 1, shown_ - 1);
        const std::size_t count = high - low + 1;
        thread_local std::vector<float> levels;
        thread_local std::vector<float> across;
        levels.resize(count * rows);
        for (std::size_t row = 0; row < rows; ++row) {
            const float* ratios = log_ratios(row) + low;
            for (std::size_t j = 0; j < count; ++j)
                levels[j * rows + row] = scale_.normalised(ratios[j]);
        }
        // A pixel's row always has a next one, but for a map of one row.
        const bool rows_blended = rows >= 2;
        if (rows_blended) {
            across.resize(count * side());
            for (std::size_t j = 0; j < count; ++j) {
                const float* column = levels.data() + j * rows;
                float* blended = across.data() + j * side();
                for (std::size_t x = 0; x < side(); ++x) {
                    const std::size_t i = by_x_.index[x];
                    blended[x] = column[i + 1] * by_x_.fraction[x] + column[i] * by_x_.rest[x];
                }
            }
        }
        for (std::size_t y = begin; y < end; ++y) {
            const std::size_t j = by_y_.index[y];
            const float b = by_y_.fraction[y];
            const float rest = by_y_.rest[y];
            const bool next_column = j + 1 < shown_;
            if (rows_blended && next_column) {
                const float* first = across.data() + (j - low) * side();
                const float* next = first + side();
                const __m128 next_weight = _mm_set1_ps(b);
                const __m128 weight = _mm_set1_ps(rest);
                const auto one = [&](std::size_t x) { return next[x] * b + rest * first[x]; };
                const auto four = [&](std::size_t x) {
                    return _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(next + x), next_weight),
                                      _mm_mul_ps(weight, _mm_loadu_ps(first + x)));
                };
                palette_.paint(side(), picture_row(pixels, y), four, one);
                continue;
            }
            const float* column = levels.data() + (j - low) * rows;
            const float* after = next_column ? column + rows : column;
            const auto one = [&](std::size_t x) {
                const std::size_t i = by_x_.index[x];
                const float a = by_x_.fraction[x];
                const bool next_row = i + 1 < rows;
                const float g = column[i];
                const float l = next_row ? column[i + 1] : g;
                const float m = next_column ? after[i] : g;
                const float o = next_row && next_column ? after[i + 1] : g;
                return (o * a + (1.0F - a) * m) * b + (1.0F - b) * (l * a + g * (1.0F - a));
            };
            const auto four = [&](std::size_t x) { return _mm_setr_ps(one(x), one(x + 1), one(x + 2), one(x + 3)); };
            palette_.paint(side(), picture_row(pixels, y), four, one);
        }
    }

    const SpectrogramLevels& levels_;
    const SpectrogramLook& look_;
    const LevelScale& scale_;
    ColumnSpan kept_;
    std::size_t shown_;
    const CellBlends& by_x_;
    const CellBlends& by_y_;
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
    const auto& source = data->map.values;
    auto& target = smoothed->map.values;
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
    frame.rows = data.rows();
    frame.columns = shown_columns(kept);
    return layout;
}

SpectrogramLevels pooled_levels(const SpectrogramLevels& levels, CellBlock block, std::size_t first_column) {
    SpectrogramLevels pooled{.rows = levels.rows,
                             .columns = levels.columns,
                             .per_band_reference = levels.per_band_reference,
                             .log_ratios = decltype(SpectrogramLevels::log_ratios)(levels.log_ratios.size())};
    const std::size_t block_rows = std::max<std::size_t>(block.rows, 1);
    const std::size_t block_columns = std::max<std::size_t>(block.columns, 1);
    const std::size_t columns = levels.columns;
    const auto loudest = [](float a, float b) { return std::isnan(a) || b > a ? b : a; };
    parallel_for((levels.rows + block_rows - 1) / block_rows, [&](std::size_t band) {
        const std::size_t first_row = band * block_rows;
        const std::size_t end_row = std::min(first_row + block_rows, levels.rows);
        // The loudest of the band's rows, column by column, then of each block of columns.
        std::vector<float> across(columns, std::numeric_limits<float>::quiet_NaN());
        for (std::size_t row = first_row; row < end_row; ++row) {
            const float* ratios = levels.log_ratios.data() + row * columns;
            for (std::size_t j = 0; j < columns; ++j)
                across[j] = loudest(across[j], ratios[j]);
        }
        // Blocks of columns start at the first column shown; those before it form one block of their own.
        for (std::size_t begin = 0; begin < columns;) {
            const std::size_t end =
                begin < first_column ? std::min(first_column, columns) : std::min(begin + block_columns, columns);
            float level = std::numeric_limits<float>::quiet_NaN();
            for (std::size_t j = begin; j < end; ++j)
                level = loudest(level, across[j]);
            for (std::size_t row = first_row; row < end_row; ++row)
                std::fill_n(pooled.log_ratios.data() + row * columns + begin, end - begin, level);
            begin = end;
        }
    });
    return pooled;
}

std::optional<SpectrogramLevels> spectrogram_levels(const SpectrogramData& data, bool per_band_reference,
                                                    const std::atomic<bool>& cancel) {
    SpectrogramLevels levels{.rows = data.rows(),
                             .columns = data.columns(),
                             .per_band_reference = per_band_reference,
                             .log_ratios = decltype(SpectrogramLevels::log_ratios)(data.rows() * data.columns())};
    parallel_for_ranges(levels.rows, 16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t row = begin; row < end; ++row) {
            if (cancelled(cancel))
                return;
            const float reference = per_band_reference ? data.row_peaks[row] : data.peak;
            const std::span<const float> values = data.map.row(row);
            float* out = levels.log_ratios.data() + row * levels.columns;
            for (std::size_t j = 0; j < values.size(); ++j)
                out[j] = values[j] > 0.0F && reference > 0.0F ? std::log10(values[j] / reference)
                                                              : std::numeric_limits<float>::quiet_NaN();
        }
    });
    if (cancelled(cancel))
        return std::nullopt;
    return levels;
}

bool draw_spectrogram_image(const SpectrogramLevels& levels, const SpectrogramLook& look,
                            const SpectrogramLayout& layout, std::span<std::uint8_t> pixels,
                            const std::atomic<bool>& cancel) {
    const std::size_t side = layout.frame.side;
    require(pixels.size() == side * side * sizeof(Rgba), "a canvas of the picture's size");
    require(levels.per_band_reference == look.per_band_reference, "levels against the look's reference");
    require(side == spectrogram_image_side(levels.rows) && (levels.columns == 0 || layout.last_column < levels.columns),
            "levels of the map that the layout was made for");
    if (cancelled(cancel))
        return false;
    const std::size_t rows = levels.rows;
    if (side == 0)
        return true;
    if (rows == 0 || levels.columns == 0) {
        // Nothing to show: every pixel at the bottom of the range.
        const Rgba bottom = level_colour(0.0);
        for (std::size_t k = 0; k < side * side; ++k)
            std::memcpy(pixels.data() + k * sizeof(Rgba), &bottom, sizeof(Rgba));
        return true;
    }
    const ColumnSpan kept{layout.first_column, layout.last_column};
    const LevelScale scale{look.min_db, look.max_db - look.min_db};
    std::optional<SpectrogramLevels> pooled;
    if (const CellBlock block = cell_block(shown_columns(kept), rows, look.view); block != CellBlock{})
        pooled = pooled_levels(levels, block, kept.first);
    if (cancelled(cancel))
        return false;
    // Time horizontal: frequency rises up the picture and time runs to the right; else frequency runs to the right
    // and time rises up the picture.
    const std::size_t shown = shown_columns(kept);
    const CellBlends by_x = look.time_horizontal ? blends(side, shown, false) : blends(side, rows, false);
    const CellBlends by_y = look.time_horizontal ? blends(side, rows, true) : blends(side, shown, true);
    const PictureRenderer renderer{pooled ? *pooled : levels, look, scale, kept, by_x, by_y};
    parallel_for_ranges(side, rows_per_block, [&](std::size_t begin, std::size_t end) {
        for (std::size_t block = begin; block < end; block += rows_per_block) {
            if (cancelled(cancel))
                return;
            renderer.render(block, std::min(block + rows_per_block, end), pixels.data());
        }
    });
    return !cancelled(cancel);
}

} // namespace korvel::engine
