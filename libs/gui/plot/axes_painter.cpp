#include "gui/plot/axes_painter.h"

#include <numbers>

namespace korvel::gui {
namespace {

constexpr TextStyle tick_style{.size = 11, .tabular = true};
constexpr TextStyle title_style{.size = 11.5f};
constexpr TextStyle readout_style{.size = metrics::small_text, .tabular = true};

constexpr float tick_row_height = 17;
constexpr float title_row_height = 16;
constexpr float tick_gap = 6;
constexpr float x_label_spacing = 12;

/// A lower plot writes the title of its x axis in front of the labels, and keeps the row for its curves.
constexpr float least_height_for_title_row = 200;
constexpr float first_label_room = 16;

bool has_title_row(const Axis& x, const Rect& outer) {
    return !x.title.empty() && outer.height() >= least_height_for_title_row;
}

std::vector<Tick> y_ticks(const Axis& axis, const PlotRange& range, float height) {
    // The lowest plots set their labels tight, so as to show more than one.
    const float spacing = std::clamp(height / 4, 12.0f, 18.0f);
    return axis_ticks(axis, range, height, [&](std::string_view) { return spacing; });
}

Color grid_colour(const ThemePalette& theme, float strength) {
    return theme.plot_cursor.faded(strength * strength * (theme.dark ? 0.40f : 0.36f));
}

/// The title, or only its "[unit]" when the whole does not fit.
TextLayoutRef fitted_title(Ui& ui, std::string_view title, float room) {
    if (const std::size_t unit = title.rfind('['); unit != title.npos && ui.text_size(title, title_style).x > room)
        title.remove_prefix(unit);
    return ui.layout_text(title, title_style, {.max_width = room, .elide = true});
}

void paint_x_axis(Ui& ui, const Axis& axis, const Rect& outer, const PlotTransform& view) {
    const ThemePalette& theme = ui.themed_text_style();
    const Painter painter = ui.painter();
    const Rect& frame = view.frame();
    const auto extent = [&](std::string_view label) { return ui.text_size(label, tick_style).x + x_label_spacing; };
    for (const Tick& tick : axis_ticks(axis, view.bounds().x, frame.width(), extent)) {
        const auto x = float(view.screen_x(tick.value));
        if (axis.show_grid)
            painter.vline(x, frame.top(), frame.bottom(), {1, grid_colour(theme, tick.strength)});
        if (!axis.show_labels || tick.label.empty())
            continue;
        const TextLayoutRef label = ui.layout_text(tick.label, tick_style);
        const float left = std::max(outer.left(), std::min(x - label->size.x / 2, outer.right() - label->size.x));
        painter.text({left, frame.bottom() + 3}, label, theme.text_secondary);
    }
    if (axis.title.empty())
        return;
    if (has_title_row(axis, outer)) {
        const TextLayoutRef title = fitted_title(ui, axis.title, frame.width());
        painter.text({frame.center().x - title->size.x / 2, outer.bottom() - title->size.y}, title, theme.text_muted);
    } else if (const float room = frame.left() - outer.left() - first_label_room; room > 0) {
        const TextLayoutRef title = fitted_title(ui, axis.title, room);
        painter.text({outer.left() + room - title->size.x, frame.bottom() + 2.5f}, title, theme.text_muted);
    }
}

void paint_y_axis(Ui& ui, const Axis& axis, const Rect& outer, const PlotTransform& view) {
    const ThemePalette& theme = ui.themed_text_style();
    const Painter painter = ui.painter();
    const Rect& frame = view.frame();
    for (const Tick& tick : y_ticks(axis, view.bounds().y, frame.height())) {
        const auto y = float(view.screen_y(tick.value));
        if (axis.show_grid)
            painter.hline(frame.left(), frame.right(), y, {1, grid_colour(theme, tick.strength)});
        if (!axis.show_labels || tick.label.empty())
            continue;
        const TextLayoutRef label = ui.layout_text(tick.label, tick_style);
        const float top =
            std::max(outer.top() - 3, std::min(y - label->size.y / 2, frame.bottom() + 4 - label->size.y));
        painter.text({frame.left() - tick_gap - label->size.x, top}, label, theme.text_secondary);
    }
    if (axis.title.empty())
        return;
    const TextLayoutRef title = fitted_title(ui, axis.title, outer.height());
    const float bottom = std::max(frame.center().y + title->size.x / 2, outer.top() + title->size.x);
    painter.text({outer.left(), bottom}, title, theme.text_muted, -std::numbers::pi_v<float> / 2);
}

} // namespace

Rect plot_frame(Ui& ui, const PlotOptions& options, const Rect& outer, const PlotRange& y_range) {
    Rect frame = outer;
    frame.max.y -=
        (options.x.show_labels ? tick_row_height : 0) + (has_title_row(options.x, outer) ? title_row_height : 0);
    float strip = options.y.title.empty() ? 0 : title_row_height;
    if (options.y.show_labels) {
        float widest = 0;
        for (const Tick& tick : y_ticks(options.y, y_range, frame.height()))
            widest = tick.label.empty() ? widest : std::max(widest, ui.text_size(tick.label, tick_style).x);
        strip = std::max(options.y_axis_width, std::ceil(strip + widest + tick_gap));
    }
    frame.min.x += strip;
    return frame;
}

void paint_axes(Ui& ui, const PlotOptions& options, const Rect& outer, const PlotTransform& view) {
    paint_y_axis(ui, options.y, outer, view);
    paint_x_axis(ui, options.x, outer, view);
}

void paint_cross_hair(Ui& ui, const PlotTransform& view, PlotPoint point, std::optional<Color> snapped,
                      std::string_view readout) {
    const ThemePalette& theme = ui.themed_text_style();
    const Rect& frame = view.frame();
    const Painter painter = ui.painter();
    const Vec2 at = view.to_screen(point);
    const Stroke hair{1, theme.plot_cursor.faded(0.7f)};
    painter.hline(frame.left(), frame.right(), at.y, hair);
    painter.vline(at.x, frame.top(), frame.bottom(), hair);
    if (snapped)
        painter.circle(at, 4, *snapped, {1.5f, theme.extreme_fill});

    readout.remove_prefix(std::min(readout.find_first_not_of('\n'), readout.size()));
    if (readout.empty())
        return;
    constexpr Vec2 padding{7, 4};
    constexpr float offset = 10;
    const Rect room = frame.intersection(painter.clip());
    const TextLayoutRef text = ui.layout_text(readout, readout_style, {.max_width = room.width() - 2 * padding.x});
    const Vec2 size = text->size + padding * 2;
    // Up and to the right, unless the frame ends there.
    const Vec2 wanted{at.x + offset + size.x <= room.right() ? at.x + offset : at.x - offset - size.x,
                      at.y - offset - size.y >= room.top() ? at.y - offset - size.y : at.y + offset};
    const Rect box = Rect::from_size(Rect{room.min, room.max - size}.clamp(wanted), size);
    painter.box(box, {.fill = theme.window_fill.faded(0.95f), .stroke = {1, theme.divider}, .radius = 4});
    painter.text(box.min + padding, text, theme.text);
    ui.describe({.ui = &ui, .id = "plot_readout", .rect = box}, {.role = Role::Label, .label = readout});
}

} // namespace korvel::gui
