#include "engine/analysis/waterfall_grid.h"

#include "base/parallel.h"

#include <algorithm>
#include <cmath>

namespace korvel::engine {
namespace {

constexpr std::size_t least_grid = 180;
constexpr std::size_t most_grid = 1000;
constexpr std::size_t samples_per_cell_side = 8;
/// A cell shows its mean raised this far towards its loudest sample, so that narrow peaks survive.
constexpr float peak_weight = 0.65F;

std::size_t rounded_size(float points) {
    return std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(0.9 * std::max(points, 0.0F))), least_grid,
                                   most_grid);
}

/// The columns of the map that the grid covers, [first, end), and their time range.
struct UsedColumns {
    std::size_t first = 0;
    std::size_t end = 0;
    double time_start = 0.0;
    double time_end = 0.0;
};

UsedColumns used_columns(const SpectrogramData& data, const WaterfallGridKey& key) {
    const std::size_t columns = data.columns();
    const UsedColumns all{0, columns, data.time_start, data.time_end};
    const double span = data.time_end - data.time_start;
    if (data.rows() == 0 || columns == 0 || std::abs(span) < 1e-12)
        return all;
    const auto column_of = [&](double time) {
        const double position = std::round(static_cast<double>(columns) * (time - data.time_start) / span);
        return static_cast<std::size_t>(std::clamp(position, 0.0, static_cast<double>(columns)));
    };
    const std::size_t first = column_of(key.shown_time_start);
    const std::size_t end = column_of(key.shown_time_end);
    return first < end ? UsedColumns{first, end, key.shown_time_start, key.shown_time_end} : all;
}

float catmull_rom(float p0, float p1, float p2, float p3, float s) {
    return 0.5F * (2.0F * p1 + (p2 - p0) * s + (2.0F * p0 - 5.0F * p1 + 4.0F * p2 - p3) * s * s +
                   (3.0F * p1 - p0 - 3.0F * p2 + p3) * s * s * s);
}

/// The coarse cells of the map, one per grid cell at most: `rows` × `cols` values.
std::vector<float> coarse_cells(const SpectrogramData& data, const WaterfallGridKey& key, const UsedColumns& used,
                                std::size_t rows, std::size_t cols) {
    const std::size_t data_rows = data.rows();
    const std::size_t width = used.end - used.first;
    const double range_db = key.max_db - key.min_db;
    std::vector<float> cells(rows * cols, 0.0F);
    parallel_for(rows, [&](std::size_t i) {
        const std::size_t row_begin = std::min(i * data_rows / rows, data_rows - 1);
        const std::size_t row_end =
            std::max(row_begin + 1, std::min(std::max<std::size_t>((i + 1) * data_rows / rows, 1), data_rows));
        for (std::size_t j = 0; j < cols; ++j) {
            const std::size_t column_begin = std::min(j * width / cols, width - 1);
            const std::size_t column_end = std::min(std::max<std::size_t>((j + 1) * width / cols, 1), width);
            const std::size_t row_step =
                std::max<std::size_t>((row_end - row_begin + samples_per_cell_side - 1) / samples_per_cell_side, 1);
            const std::size_t column_step = std::max<std::size_t>(
                (column_end - column_begin + samples_per_cell_side - 1) / samples_per_cell_side, 1);
            double sum = 0.0;
            float largest = -std::numeric_limits<float>::infinity();
            std::size_t count = 0;
            for (std::size_t r = row_begin; r < row_end; r += row_step) {
                const float reference = key.per_band ? data.row_peaks[r] : data.peak;
                const std::span<const float> values = data.map.row(r);
                for (std::size_t c = column_begin; c < column_end; c += column_step) {
                    const float value = values[used.first + c];
                    const double level =
                        value > 0.0F && reference > 0.0F ? 20.0 * std::log10(value / reference) : key.min_db - 1.0;
                    const auto normalised = static_cast<float>((level - key.min_db) / range_db);
                    sum += normalised;
                    largest = std::max(largest, normalised);
                    ++count;
                }
            }
            if (count > 0) {
                const auto mean = static_cast<float>(sum / static_cast<double>(count));
                cells[i * cols + j] = mean + peak_weight * (largest - mean);
            }
        }
    });
    return cells;
}

} // namespace

std::pair<std::size_t, std::size_t> waterfall_grid_size(float width, float height) {
    return {rounded_size(width), rounded_size(height)};
}

WaterfallGrid build_waterfall_grid(const WaterfallGridKey& key) {
    const SpectrogramData& data = *key.data;
    WaterfallGrid grid{.key = key, .cols = key.cols, .rows = key.rows};
    const std::size_t points = grid.cols * grid.rows;
    grid.values.assign(points, 0.0F);
    grid.colours.assign(points, level_colour(0.0));
    grid.normals.assign(points, {0.0F, 0.0F, 1.0F});
    const UsedColumns used = used_columns(data, key);
    grid.time_start = used.time_start;
    grid.time_end = used.time_end;
    if (data.rows() == 0 || data.columns() == 0 || grid.cols < 2 || grid.rows < 2)
        return grid;

    const std::size_t coarse_rows = std::max<std::size_t>(2, std::min(data.rows(), grid.rows));
    const std::size_t coarse_cols = std::max<std::size_t>(2, std::min(used.end - used.first, grid.cols));
    const std::vector<float> cells = coarse_cells(data, key, used, coarse_rows, coarse_cols);
    const auto cell = [&](std::ptrdiff_t i, std::ptrdiff_t j) {
        i = std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(coarse_rows) - 1);
        j = std::clamp<std::ptrdiff_t>(j, 0, static_cast<std::ptrdiff_t>(coarse_cols) - 1);
        return cells[static_cast<std::size_t>(i) * coarse_cols + static_cast<std::size_t>(j)];
    };
    parallel_for(grid.rows, [&](std::size_t r) {
        const double y =
            static_cast<double>(r) / static_cast<double>(grid.rows - 1) * static_cast<double>(coarse_rows - 1);
        const auto y0 = static_cast<std::ptrdiff_t>(std::floor(y));
        const auto sy = static_cast<float>(y - static_cast<double>(y0));
        for (std::size_t c = 0; c < grid.cols; ++c) {
            const double x =
                static_cast<double>(c) / static_cast<double>(grid.cols - 1) * static_cast<double>(coarse_cols - 1);
            const auto x0 = static_cast<std::ptrdiff_t>(std::floor(x));
            const auto sx = static_cast<float>(x - static_cast<double>(x0));
            std::array<float, 4> across{};
            for (std::ptrdiff_t k = 0; k < 4; ++k) {
                const std::ptrdiff_t i = y0 - 1 + k;
                across[static_cast<std::size_t>(k)] =
                    catmull_rom(cell(i, x0 - 1), cell(i, x0), cell(i, x0 + 1), cell(i, x0 + 2), sx);
            }
            const float value = std::clamp(catmull_rom(across[0], across[1], across[2], across[3], sy), 0.0F, 1.0F);
            grid.values[r * grid.cols + c] = value;
            grid.colours[r * grid.cols + c] = level_colour(value);
        }
    });
    const auto value = [&](std::size_t r, std::size_t c) { return grid.values[r * grid.cols + c]; };
    parallel_for(grid.rows, [&](std::size_t r) {
        for (std::size_t c = 0; c < grid.cols; ++c) {
            const std::size_t c0 = c > 0 ? c - 1 : c;
            const std::size_t c1 = std::min(c + 1, grid.cols - 1);
            const std::size_t r0 = r > 0 ? r - 1 : r;
            const std::size_t r1 = std::min(r + 1, grid.rows - 1);
            const float along_time = (value(r, c1) - value(r, c0)) / static_cast<float>(c1 - c0);
            const float along_freq = (value(r1, c) - value(r0, c)) / static_cast<float>(r1 - r0);
            const float nx = -waterfall_height * static_cast<float>(grid.cols - 1) * along_time;
            const float ny = -waterfall_height * static_cast<float>(grid.rows - 1) * along_freq;
            const float length = std::max(std::sqrt(nx * nx + ny * ny + 1.0F), 1e-6F);
            grid.normals[r * grid.cols + c] = {nx / length, ny / length, 1.0F / length};
        }
    });
    return grid;
}

std::vector<double> log_decade_ticks(double log_low, double log_high) {
    std::vector<double> ticks;
    const double low = std::pow(10.0, log_low);
    const double high = std::pow(10.0, log_high);
    for (double power = std::pow(10.0, std::floor(log_low)); power <= high; power *= 10.0)
        for (const double multiple : {1.0, 2.0, 5.0})
            if (const double tick = multiple * power; tick >= low * (1 - 1e-12) && tick <= high * (1 + 1e-12))
                ticks.push_back(tick);
    return ticks;
}

std::vector<double> nice_linear_ticks(std::size_t count, double start, double end) {
    if (!(start < end) || count == 0)
        return {start, end};
    const double raw = (end - start) / static_cast<double>(count);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (const double multiple : {1.0, 2.0, 5.0, 10.0}) {
        step = multiple * magnitude;
        if (step >= raw)
            break;
    }
    std::vector<double> ticks;
    for (double tick = std::ceil(start / step) * step; tick <= end + 1e-6 * step; tick += step)
        ticks.push_back(tick);
    if (ticks.empty())
        return {start, end};
    return ticks;
}

} // namespace korvel::engine
