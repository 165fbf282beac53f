#include "ui/spectrogram/level_colour_bar.h"

#include "base/format.h"
#include "base/language.h"
#include "engine/analysis/level_colour.h"
#include "gui/plot/plot.h"

#include <cmath>

namespace korvel::ui {
namespace {

constexpr int bar_lines = 100;

/// A mark at every multiple of the step from the lowest at or above `lower` up to `upper`.
std::vector<gui::GridMark> level_marks(double lower, double upper, double step) {
    std::vector<gui::GridMark> marks;
    for (double value = std::ceil(lower / step - 1e-9) * step; value <= upper + 1e-9; value += step)
        marks.push_back({value, step});
    return marks;
}

} // namespace

double level_bar_step_db(double span_db) {
    return span_db > 40 ? 10 : span_db > 20 ? 5 : span_db > 10 ? 2 : 1;
}

void level_colour_bar(gui::Ui& ui, gui::Id id, double lower_db, double upper_db, float height,
                      const ColourBarOptions& options) {
    const double step = level_bar_step_db(std::abs(upper_db - lower_db));
    const auto fixed = [](gui::Axis axis) {
        axis.allow_pan = false;
        axis.allow_scroll = false;
        axis.allow_zoom = false;
        return axis;
    };
    gui::Axis x = fixed({.show_labels = false, .show_grid = false});
    gui::Axis y =
        fixed({.grid = [lower_db, upper_db, step](double, double) { return level_marks(lower_db, upper_db, step); },
               .tick = [](double value) { return user_format("{:.0} dB", value); }});
    gui::Plot plot(ui, id,
                   {.width = options.width,
                    .height = height,
                    .x = std::move(x),
                    .y = std::move(y),
                    .y_axis_width = 0,
                    .readout = [](const gui::PlotHover& hover) { return user_format("{:.1} dB", hover.point.y); }});
    plot.set_x_range({0, 1});
    const double low = std::min(lower_db, upper_db);
    const double high = std::max(lower_db, upper_db);
    plot.set_y_range(high > low ? gui::PlotRange{low, high} : gui::PlotRange{low - 0.5, high + 0.5});
    const float line_width = height / bar_lines * 1.5f;
    for (int i = 0; i < bar_lines; ++i) {
        const double fraction = static_cast<double>(i) / (bar_lines - 1);
        const double level = lower_db + (upper_db - lower_db) * fraction;
        const engine::Rgba colour = engine::level_colour(fraction);
        plot.line(
            std::vector<gui::PlotPoint>{{0, level}, {1, level}},
            {.color = gui::Color::rgb(colour.r, colour.g, colour.b), .width = line_width, .colour_as_given = true});
    }
    if (options.six_db_line && low <= -6.0 && -6.0 <= high)
        plot.line(std::vector<gui::PlotPoint>{{0, -6.0}, {1, -6.0}},
                  {.color = gui::Color::rgb(160, 160, 160), .width = height / bar_lines * 0.5f});
    plot.show();
}

} // namespace korvel::ui
