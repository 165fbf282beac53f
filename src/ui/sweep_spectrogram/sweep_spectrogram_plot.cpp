#include "ui/sweep_spectrogram/sweep_spectrogram_plot.h"

#include "base/format.h"
#include "base/parallel.h"
#include "engine/analysis/level_colour.h"
#include "gui/plot/plot.h"
#include "ui/spectrogram/level_colour_bar.h"

#include <algorithm>
#include <cmath>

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

gui::Image sweep_spectrogram_image(const SweepSpectrogramResult& result, double min_db) {
    gui::Image image;
    image.width = static_cast<int>(result.columns);
    image.height = static_cast<int>(result.rows.rows);
    image.pixels.resize(result.columns * result.rows.rows);
    const double range = std::max(-min_db, 1.0);
    parallel_for(result.rows.rows, [&](std::size_t line) {
        // The top line is the highest frequency.
        const std::span<const float> levels = result.rows.row(result.rows.rows - 1 - line);
        gui::Color* out = image.pixels.data() + line * result.columns;
        for (std::size_t column = 0; column < result.columns; ++column) {
            const engine::Rgba colour =
                engine::level_colour(std::clamp((static_cast<double>(levels[column]) - min_db) / range, 0.0, 1.0));
            out[column] = gui::Color::rgb(colour.r, colour.g, colour.b);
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
    text += sformat("{:.3} s | {} Hz", point.x, freq_hz);
    if (const std::optional<float> level = level_at(result, point.x, freq_hz))
        text += *level < min_db ? sformat(" | < {} dB", min_db) : sformat(" | {:+.1} dB", *level);
    return text;
}

void draw_sweep_spectrogram(gui::Ui& ui, const SweepSpectrogramResult& result, const gui::Texture& texture,
                            const SweepPlotView& view) {
    const gui::PlotRange time = time_range(result);
    const gui::PlotRange log_freq = log_frequency_range(result);
    gui::Axis time_axis = gui::value_axis(tr("Time [s]", "Temps [s]"));
    time_axis.include = time;
    time_axis.margin = 0;
    gui::Axis freq_axis = gui::frequency_axis();
    freq_axis.include = log_freq;
    freq_axis.margin = 0;
    const double min_db = view.min_db;
    ui.row([&] {
        gui::Plot plot(ui, gui::Id("sweep_spectrogram_plot").at(view.results_received),
                       {.width = view.width,
                        .height = view.height,
                        .x = std::move(time_axis),
                        .y = std::move(freq_axis),
                        .readout = [&result, min_db](const gui::PlotHover& hover) {
                            return sweep_spectrogram_hover_text(result, min_db, hover.name, hover.point);
                        }});
        if (texture)
            plot.image(texture, {time, log_freq});
        if (view.show_harmonic_guides)
            for (int harmonic = 1; harmonic <= guide_count; ++harmonic)
                if (std::vector<gui::PlotPoint> points = harmonic_guide_points(result, harmonic); !points.empty())
                    plot.line(std::move(points), {.name = sformat("H{}", harmonic), .style = gui::dashed(guide_dash)});
        plot.show();
        level_colour_bar(ui, "sweep_spectrogram_colorbar", min_db, 0.0, view.height);
    });
}

} // namespace korvel::ui
