#include "ui/sweep_spectrogram/sweep_spectrogram_plot.h"

#include "base/format.h"
#include "base/language.h"
#include "base/parallel.h"
#include "engine/analysis/level_colour.h"
#include "gui/plot/plot.h"
#include "ui/hosting/frequency_plot_axis.h"
#include "ui/spectrogram/level_colour_bar.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel::ui {
namespace {

using capture::SweepSpectrogramResult;

constexpr int guide_count = 5;
constexpr int guide_steps = 400;
constexpr float guide_dash = 8;

gui::PlotRange time_range(const SweepSpectrogramResult& result) {
    return {result.time_start, result.time_start + static_cast<double>(result.columns) * result.time_step};
}

gui::PlotRange log_frequency_range(const SweepSpectrogramResult& result) {
    return {std::log10(result.frequencies.front()), std::log10(result.frequencies.back())};
}

/// Where the picture lies: each cell centred on its time and frequency, as the read-out takes them.
gui::PlotBounds picture_area(const SweepSpectrogramResult& result) {
    const gui::PlotRange log_freq = log_frequency_range(result);
    const std::size_t rows = result.frequencies.size();
    const double half_row = rows > 1 ? log_freq.span() / static_cast<double>(rows - 1) / 2.0 : 0.0;
    const double half_column = result.time_step / 2.0;
    const gui::PlotRange time = time_range(result);
    return {{time.min - half_column, time.max - half_column}, {log_freq.min - half_row, log_freq.max + half_row}};
}

/// The level under a point of the plot, when it lies on the map.
std::optional<float> level_at(const SweepSpectrogramResult& result, double time_s, double freq_hz) {
    const std::size_t count = result.frequencies.size();
    if (count == 0 || result.time_step <= 0.0)
        return std::nullopt;
    const double first = result.frequencies.front();
    const double last = result.frequencies.back();
    if (!(first <= freq_hz && freq_hz <= last))
        return std::nullopt;
    const double column = std::round((time_s - result.time_start) / result.time_step);
    if (!(column >= 0.0 && column < static_cast<double>(result.columns)))
        return std::nullopt;
    const double row =
        count > 1 ? std::round(std::log(freq_hz / first) / std::log(last / first) * static_cast<double>(count - 1))
                  : 0.0;
    if (!(row >= 0.0 && row < static_cast<double>(result.rows.rows)))
        return std::nullopt;
    return result.level(static_cast<std::size_t>(row), static_cast<std::size_t>(column));
}

} // namespace

CellBlock cells_per_point(const SweepSpectrogramResult& result, const gui::PlotTransform& view) {
    if (result.frequencies.empty())
        return {};
    const gui::PlotBounds& shown = view.bounds();
    const gui::PlotBounds picture = picture_area(result);
    return engine::cell_block(result.columns, result.rows.rows,
                              {engine::map_points(picture.x.span(), shown.x.span(), view.frame().width()),
                               engine::map_points(picture.y.span(), shown.y.span(), view.frame().height())});
}

gui::PlotTransform whole_map_view(const SweepSpectrogramResult& result, float width, float height) {
    if (result.frequencies.empty())
        return {};
    return {gui::Rect{{0, 0}, {width, height}}, {time_range(result), log_frequency_range(result)}};
}

gui::Image sweep_spectrogram_image(const SweepSpectrogramResult& result, double min_db, CellBlock block) {
    gui::Image image;
    const std::size_t columns = result.columns;
    const std::size_t rows = result.rows.rows;
    image.width = static_cast<int>(columns);
    image.height = static_cast<int>(rows);
    image.pixels.resize(columns * rows);
    const double range = std::max(-min_db, 1.0);
    const std::size_t block_columns = std::max<std::size_t>(block.columns, 1);
    const std::size_t block_rows = std::max<std::size_t>(block.rows, 1);
    const std::size_t bands = (rows + block_rows - 1) / block_rows;
    parallel_for(bands, [&](std::size_t band) {
        // Rows from the lowest frequency; the top line of the picture is the highest frequency.
        const std::size_t first_row = band * block_rows;
        const std::size_t last_row = std::min(first_row + block_rows, rows);
        for (std::size_t first_column = 0; first_column < columns; first_column += block_columns) {
            const std::size_t last_column = std::min(first_column + block_columns, columns);
            float loudest = -std::numeric_limits<float>::infinity();
            for (std::size_t row = first_row; row < last_row; ++row)
                for (const float level : result.rows.row(row).subspan(first_column, last_column - first_column))
                    loudest = std::max(loudest, level);
            const engine::Rgba colour =
                engine::level_colour(std::clamp((static_cast<double>(loudest) - min_db) / range, 0.0, 1.0));
            const gui::Color pixel = gui::Color::rgb(colour.r, colour.g, colour.b);
            for (std::size_t row = first_row; row < last_row; ++row) {
                gui::Color* line = image.pixels.data() + (rows - 1 - row) * columns;
                std::fill(line + first_column, line + last_column, pixel);
            }
        }
    });
    return image;
}

std::vector<gui::PlotPoint> harmonic_guide_points(const SweepSpectrogramResult& result, int harmonic) {
    std::vector<gui::PlotPoint> points;
    if (result.frequencies.empty())
        return points;
    const double f1 = result.sweep_start_hz;
    const double duration = result.sweep_duration_s;
    const double rate = std::log(result.sweep_end_hz / f1) / duration;
    for (int i = 0; i <= guide_steps; ++i) {
        const double time_s = i * duration / guide_steps;
        const double freq_hz = harmonic * f1 * std::exp(rate * time_s);
        if (result.frequencies.front() <= freq_hz && freq_hz <= result.frequencies.back())
            points.push_back({time_s, std::log10(freq_hz)});
    }
    if (points.size() < 2)
        points.clear();
    return points;
}

std::string sweep_spectrogram_hover_text(const SweepSpectrogramResult& result, double min_db, std::string_view name,
                                         gui::PlotPoint point) {
    const double freq_hz = std::pow(10.0, point.y);
    std::string text = name.empty() ? std::string() : sformat("{}: ", name);
    text += user_format("{:.3} s | {:.0} Hz", point.x, freq_hz);
    if (const std::optional<float> level = level_at(result, point.x, freq_hz))
        text += *level < min_db ? user_format(" | < {} dB", min_db) : user_format(" | {:+.1} dB", *level);
    return text;
}

gui::PlotTransform draw_sweep_spectrogram(gui::Ui& ui, const SweepSpectrogramResult& result,
                                          const gui::Texture& texture, const SweepPlotView& view) {
    const gui::PlotRange time = time_range(result);
    const gui::PlotRange log_freq = log_frequency_range(result);
    gui::Axis time_axis = gui::value_axis(tr("Time [s]", "Temps [s]"));
    time_axis.include = time;
    time_axis.margin = 0;
    gui::Axis freq_axis = frequency_plot_axis();
    freq_axis.include = log_freq;
    freq_axis.margin = 0;
    const double min_db = view.min_db;
    gui::PlotTransform drawn;
    ui.row([&] {
        gui::Plot plot(ui, gui::Id(sweep_spectrogram_plot_id).at(view.results_received),
                       {.width = view.width,
                        .height = view.height,
                        .x = std::move(time_axis),
                        .y = std::move(freq_axis),
                        .readout = [&result, min_db](const gui::PlotHover& hover) {
                            return sweep_spectrogram_hover_text(result, min_db, hover.name, hover.point);
                        }});
        if (texture)
            plot.image(texture, picture_area(result));
        if (view.show_harmonic_guides)
            for (int harmonic = 1; harmonic <= guide_count; ++harmonic)
                if (std::vector<gui::PlotPoint> points = harmonic_guide_points(result, harmonic); !points.empty())
                    plot.line(std::move(points), {.name = sformat("H{}", harmonic), .style = gui::dashed(guide_dash)});
        drawn = plot.show().transform;
        level_colour_bar(ui, "sweep_spectrogram_colorbar", min_db, 0.0, view.height);
    });
    return drawn;
}

void show_sweep_spectrogram_map(gui::Ui& ui, const SweepSpectrogramResult& result, std::shared_ptr<const void>& texture,
                                double& texture_min_db, const SweepPlotView& view) {
    // The cells are pooled for the view that was last drawn, whole or zoomed; a view that the user changes in this
    // frame is painted at its own pooling in the next.
    const gui::PlotMemory* last = gui::plot_memory(ui, gui::Id(sweep_spectrogram_plot_id).at(view.results_received));
    const CellBlock block =
        cells_per_point(result, last ? last->transform : whole_map_view(result, view.width, view.height));
    CellBlock& drawn_block = ui.memory<CellBlock>("sweep_spectrogram_texture_block");
    if (!texture || texture_min_db != view.min_db || drawn_block != block) {
        texture = std::make_shared<const gui::Image>(sweep_spectrogram_image(result, view.min_db, block));
        texture_min_db = view.min_db;
        drawn_block = block;
    }
    const gui::PlotTransform drawn =
        draw_sweep_spectrogram(ui, result, std::static_pointer_cast<const gui::Image>(texture), view);
    if (cells_per_point(result, drawn) != block)
        ui.request_repaint();
}

} // namespace korvel::ui
