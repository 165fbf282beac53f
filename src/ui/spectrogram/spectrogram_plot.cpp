#include "ui/spectrogram/spectrogram_plot.h"

#include "base/format.h"
#include "base/language.h"
#include "engine/analysis/spectrogram_readout.h"
#include "gui/gui.h"
#include "gui/plot/plot.h"
#include "ui/hosting/frequency_plot_axis.h"
#include "ui/spectrogram/level_colour_bar.h"
#include "ui/spectrogram/spectrogram_layer.h"
#include "ui/spectrogram/waterfall_view.h"

#include <cmath>
#include <utility>

namespace korvel::ui {
namespace {

using project::TransformMode;

constexpr std::string_view spectrogram_plot_id = "spectrogram_plot";
constexpr float colour_bar_width = 75;
constexpr float least_plot_width = 100;
const gui::Color group_delay_colour = gui::Color::rgb(140, 140, 140);

/// Whether the 2D view follows the picture, and of which transform that was.
struct ViewFit {
    bool follows = true;
    std::optional<TransformMode> mode;
};

bool shows_group_delay(const project::SpectrogramSettings& live) {
    return live.show_group_delay &&
           (live.transform_mode == TransformMode::Cqt || live.transform_mode == TransformMode::Stft);
}

gui::Axis time_or_periods_axis(bool periods) {
    return periods ? gui::value_axis(tr("Periods", "Périodes")) : gui::value_axis(tr("Time [ms]", "Temps [ms]"));
}

/// The points that the picture's time range and frequency range take in `view`.
engine::MapPoints view_points(const engine::SpectrogramFrame& frame, const gui::PlotTransform& view,
                              bool time_horizontal) {
    const gui::PlotBounds& shown = view.bounds();
    const gui::Rect& area = view.frame();
    const double time_span = frame.shown_time_end - frame.shown_time_start;
    const double freq_span = frame.log_freq_max - frame.log_freq_min;
    return time_horizontal ? engine::MapPoints{engine::map_points(time_span, shown.x.span(), area.width()),
                                               engine::map_points(freq_span, shown.y.span(), area.height())}
                           : engine::MapPoints{engine::map_points(time_span, shown.y.span(), area.height()),
                                               engine::map_points(freq_span, shown.x.span(), area.width())};
}

engine::MapPoints spectrogram_2d_plot(gui::Ui& ui, const engine::SpectrogramResult& result,
                                      const project::SpectrogramSettings& live, float width, float height, bool refit,
                                      std::optional<double> group_delay_floor_db) {
    const engine::SpectrogramFrame& frame = result.frame;
    const bool time_horizontal = !live.swap_axes;
    const gui::PlotRange time{frame.shown_time_start, frame.shown_time_end};
    const gui::PlotRange log_freq{frame.log_freq_min, frame.log_freq_max};
    gui::Axis time_axis = time_or_periods_axis(frame.periods_axis);
    time_axis.margin = 0;
    gui::Axis freq_axis = frequency_plot_axis();
    freq_axis.margin = 0;

    // The read-out needs the time span on show, which the plot knows only once it is drawn: the last frame's.
    double& shown_span = ui.memory<double>("spectrogram_shown_span");
    shown_span = shown_span != 0 ? shown_span : time.span();
    const auto readout = [&result, &live, time_horizontal, &shown_span,
                          group_delay_floor_db](const gui::PlotHover& hover) {
        const double freq_hz = std::pow(10.0, time_horizontal ? hover.point.y : hover.point.x);
        const double at = time_horizontal ? hover.point.x : hover.point.y;
        return spectrogram_hover_text(result, live, freq_hz, at, shown_span, group_delay_floor_db);
    };
    gui::Plot plot(ui, spectrogram_plot_id,
                   {.width = width,
                    .height = height,
                    .x = time_horizontal ? std::move(time_axis) : std::move(freq_axis),
                    .y = time_horizontal ? frequency_plot_axis() : time_or_periods_axis(frame.periods_axis),
                    .readout = readout});
    // The view fits the picture until the user moves it; a double click, or a picture of another transform, fits it
    // again.
    ViewFit& fit = ui.memory<ViewFit>("spectrogram_view_fit");
    bool& follows = fit.follows;
    if (refit || fit.mode != result.data->mode)
        follows = true;
    fit.mode = result.data->mode;
    const gui::PlotBounds picture_area =
        time_horizontal ? gui::PlotBounds{time, log_freq} : gui::PlotBounds{log_freq, time};
    SpectrogramLayer layer{.picture = std::static_pointer_cast<const gui::Image>(result.picture),
                           .area = picture_area,
                           .view = follows ? std::optional(picture_area) : std::nullopt,
                           .frequency_vertical = time_horizontal,
                           .group_delay_colour = group_delay_colour};
    const engine::SharedSpectrogram& data = result.smoothed ? result.smoothed : result.data;
    if (shows_group_delay(live) && data)
        layer.group_delay = engine::group_delay_pieces(*data, group_delay_floor_db);
    spectrogram_image_layer(plot, layer);
    const gui::PlotResponse shown = plot.show();
    if (shown.reset)
        follows = true;
    else if (shown.moved_x || shown.moved_y)
        follows = false;
    shown_span = (time_horizontal ? shown.transform.bounds().x : shown.transform.bounds().y).span();
    return view_points(frame, shown.transform, time_horizontal);
}

} // namespace

std::string spectrogram_hover_text(const engine::SpectrogramResult& result, const project::SpectrogramSettings& live,
                                   double freq_hz, double time, double shown_time_span,
                                   std::optional<double> group_delay_floor_db) {
    const engine::SharedSpectrogram& data = result.smoothed ? result.smoothed : result.data;
    std::string level_part;
    std::string delay_part;
    if (data) {
        if (const std::optional<double> level =
                engine::spectrogram_level_at(*data, live.normalize_per_band, freq_hz, time, live.display_min_db))
            level_part = user_format(" | {:+.1} dB", *level);
        if (shows_group_delay(live)) {
            for (const std::span<const dsp::CurvePoint> piece :
                 engine::group_delay_pieces(*data, group_delay_floor_db)) {
                if (freq_hz < piece.front().freq_hz || freq_hz > piece.back().freq_hz)
                    continue;
                const double delay = engine::group_delay_at(piece, freq_hz);
                if (std::abs(time - delay) <= 0.02 * std::abs(shown_time_span))
                    delay_part = trf(" | Group Delay: {:.2} ms", " | Retard de groupe\u00a0: {:.2} ms", delay);
                break;
            }
        }
    }
    const std::string_view unit = result.frame.periods_axis ? "cyc" : "ms";
    return live.swap_axes ? user_format("{:.0} Hz | {:.3} {}{}{}", freq_hz, time, unit, level_part, delay_part)
                          : user_format("{:.1} {} | {:.0} Hz{}{}", time, unit, freq_hz, level_part, delay_part);
}

std::optional<engine::MapPoints> spectrogram_image_card(gui::Ui& ui, const engine::SpectrogramResult& result,
                                                        const project::SpectrogramSettings& live, bool refit,
                                                        std::optional<double> group_delay_floor_db) {
    std::optional<engine::MapPoints> points;
    gui::themed_card(ui, [&] {
        const float height = ui.available_height();
        const float width =
            std::max(ui.available_width() - colour_bar_width - ui.style().item_spacing.x, least_plot_width);
        ui.row([&] {
            if (live.view_3d)
                waterfall_view(ui, result, live, width, height);
            else
                points = spectrogram_2d_plot(ui, result, live, width, height, refit, group_delay_floor_db);
            level_colour_bar(ui, "spectrogram_colorbar", live.display_min_db, live.display_max_db, height);
        });
    });
    return points;
}

} // namespace korvel::ui
