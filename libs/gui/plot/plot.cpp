#include "gui/plot/plot.h"

#include "base/overloaded.h"
#include "gui/plot/axes_painter.h"
#include "gui/plot/item_painter.h"
#include "gui/plot/legend.h"
#include "gui/plot/navigation.h"

namespace korvel::gui {
namespace {

constexpr float least_size = 60;
/// The size of a plot that is to fill a space without limit.
constexpr float fallback_size = 300;
constexpr float frame_radius = 2;

float plot_size(std::optional<float> wanted, float available) {
    const float size = wanted.value_or(available);
    return std::isfinite(size) ? std::max(size, least_size) : fallback_size;
}

bool is_hidden(const PlotItem& item, const PlotMemory& memory) {
    return std::find(memory.hidden.begin(), memory.hidden.end(), item.look.name) != memory.hidden.end();
}

PlotRange automatic_range(PlotRange content, const Axis& axis, const PlotRange& fallback) {
    content.include(axis.include);
    return content.min <= content.max ? content.showable().padded(axis.margin) : fallback;
}

/// All that an axis has to show: its automatic range, which a double click returns to, and the caller's whole range;
/// with neither, what it spans while empty.
PlotRange widest_range(const PlotRange& content, const Axis& axis) {
    PlotRange widest = automatic_range(content, axis, axis.empty.showable());
    if (axis.whole.valid())
        widest.include(axis.whole);
    return widest;
}

PlotHandles plot_handles(Ui& ui, Id id, const PlotOptions& options, const Rect& outer, const Rect& frame) {
    const auto axis_handle = [&](const Axis& axis, Id part, const Rect& rect, Cursor cursor) {
        return axis.allow_zoom && !rect.empty() ? ui.interact(rect, id.with(part), Sense::Drag).cursor(cursor)
                                                : Response{};
    };
    return {ui.interact(frame, id, Sense::Drag),
            axis_handle(options.x, "x", {frame.at(anchor::bottom_left), outer.max}, Cursor::ResizeHorizontal),
            axis_handle(options.y, "y", {outer.min, frame.at(anchor::bottom_left)}, Cursor::ResizeVertical)};
}

/// Draws the pictures, the grid over them, and the other items over that; gives what the cross-hair snaps to.
std::optional<ItemPainter::Snap> paint_contents(std::span<const PlotItem> items, const PlotMemory& memory,
                                                std::string_view raised, ItemPainter painter, Body paint_grid) {
    using enum ItemPainter::Emphasis;
    const auto paint_where = [&](ItemPainter::Emphasis emphasis, bool pictures, bool named_raised) {
        for (const PlotItem& item : items)
            if (std::holds_alternative<PlotItem::Picture>(item.shape) == pictures && !is_hidden(item, memory) &&
                (!raised.empty() && item.look.name == raised) == named_raised)
                painter.paint(item, emphasis);
    };
    paint_where(None, true, false);
    paint_grid();
    const bool raised_shown = std::any_of(items.begin(), items.end(), [&](const PlotItem& item) {
        return !raised.empty() && item.look.name == raised && !is_hidden(item, memory);
    });
    paint_where(raised_shown ? Dimmed : None, false, false);
    paint_where(Raised, false, true);
    return painter.snap();
}

} // namespace

PlotBounds PlotItem::bounds() const {
    return std::visit(Overloaded{[](const Vertical& line) {
                                     return PlotBounds{{line.x, line.x}, {}};
                                 },
                                 [](const Span& span) {
                                     return PlotBounds{span.x, {}};
                                 },
                                 [](const Picture& picture) { return picture.area; },
                                 [](const auto& drawn) { return drawn.points.bounds(); }},
                      shape);
}

PlotMemory* plot_memory(Ui& ui, Id id) {
    PlotMemory& memory = ui.memory<PlotMemory>(id);
    return memory.shown ? &memory : nullptr;
}

Plot::Plot(Ui& ui, Id id, PlotOptions options) : ui_(ui), id_(id), options_(std::move(options)) {}

void Plot::add(decltype(PlotItem::shape) shape, Line look) {
    if (!look.color)
        look.color = curve_colour(automatic_colours_++);
    if (!look.colour_as_given && !std::holds_alternative<PlotItem::Picture>(shape) &&
        !std::holds_alternative<PlotItem::Span>(shape))
        look.color = legible_against(*look.color, ui_.themed_text_style().extreme_fill);
    items_.push_back({std::move(shape), std::move(look)});
}

void Plot::line(Series points, Line look) {
    if (!points.empty())
        add(PlotItem::Curve{std::move(points)}, std::move(look));
}

void Plot::markers(Series points, Markers look) {
    if (!points.empty())
        add(PlotItem::Dots{std::move(points), look.radius, look.filled}, {std::move(look.name), look.color});
}

void Plot::vertical_line(double x, Line look) {
    add(PlotItem::Vertical{x}, std::move(look));
}

void Plot::band(PlotRange x, Band look) {
    add(PlotItem::Span{x, look.fill}, {std::move(look.name), look.border, 1});
}

void Plot::image(Texture texture, const PlotBounds& area) {
    if (texture)
        add(PlotItem::Picture{std::move(texture), area}, {.color = white});
}

PlotBounds Plot::content_bounds(const PlotMemory& memory) const {
    PlotBounds content;
    for (const PlotItem& item : items_) {
        if (!is_hidden(item, memory)) {
            const PlotBounds bounds = item.bounds();
            content.x.include(bounds.x);
            content.y.include(bounds.y);
        }
    }
    return content;
}

PlotBounds Plot::starting_bounds(PlotMemory& memory) const {
    memory.auto_x &= !imposed_x_;
    memory.auto_y &= !imposed_y_;
    const PlotBounds content = memory.auto_x || memory.auto_y ? content_bounds(memory) : PlotBounds{};
    // With nothing to follow, a plot keeps the range it last showed, or before it showed any, its axes' own.
    const PlotBounds last =
        memory.shown ? memory.transform.bounds() : PlotBounds{options_.x.empty.showable(), options_.y.empty.showable()};
    return {memory.auto_x ? automatic_range(content.x, options_.x, last.x) : imposed_x_.value_or(last.x).showable(),
            memory.auto_y ? automatic_range(content.y, options_.y, last.y) : imposed_y_.value_or(last.y).showable()};
}

PlotResponse Plot::show() {
    const Rect outer = ui_.allocate(
        {plot_size(options_.width, ui_.available_width()), plot_size(options_.height, ui_.available_height())});
    PlotMemory& memory = ui_.memory<PlotMemory>(id_);
    const PlotBounds bounds = starting_bounds(memory);
    const PlotTransform start(plot_frame(ui_, options_, outer, bounds.y), bounds);
    const Rect frame = start.frame();

    const PlotHandles handles = plot_handles(ui_, id_, options_, outer, frame);
    const Response& area = handles.area;
    ui_.describe(area, {.label = options_.y.title, .value = options_.x.title});
    const PlotTransform view(
        frame, navigate(ui_, handles, options_, start, [&] {
            const PlotBounds content = content_bounds(memory);
            return PlotBounds{widest_range(content.x, options_.x), widest_range(content.y, options_.y)};
        }));
    const PlotResponse result{.response = area,
                              .transform = view,
                              .moved_x = view.bounds().x != start.bounds().x,
                              .moved_y = view.bounds().y != start.bounds().y,
                              .reset = area.double_clicked};
    memory.transform = view;
    memory.auto_x = result.reset || (memory.auto_x && !result.moved_x);
    memory.auto_y = result.reset || (memory.auto_y && !result.moved_y);
    memory.shown = true;
    // Plots drawn earlier may follow this one's ranges.
    if (result.moved_x || result.moved_y || result.reset)
        ui_.request_repaint();

    const Painter painter = ui_.painter();
    if (!painter.visible(outer))
        return result;

    std::optional<LegendBox> legend;
    if (options_.legend && (options_.legend->always || (area.contains_pointer && !area.dragged))) {
        const std::size_t hidden_before = memory.hidden.size();
        legend.emplace(ui_, id_.with("legend"), *options_.legend, frame, items_, memory.hidden);
        if (memory.hidden.size() != hidden_before)
            ui_.request_repaint();
    }
    const std::optional<Vec2> pointer =
        options_.readout && area.hovered && !area.dragged && !ui_.popup_open() ? ui_.input().pointer : std::nullopt;

    const ThemePalette& theme = ui_.themed_text_style();
    painter.fill(frame, theme.extreme_fill, frame_radius);
    const auto snap = paint_contents(items_, memory, legend ? legend->hovered() : "",
                                     ItemPainter(painter, view, ui_.pixels_per_point(), pointer),
                                     [&] { paint_axes(ui_, options_, outer, view); });
    painter.outline(frame, {1, theme.border}, frame_radius);
    if (legend)
        legend->paint();

    if (area.dragged_by(MouseButton::Secondary) && (options_.x.allow_zoom || options_.y.allow_zoom))
        painter.box(zoom_box(ui_.input(), options_, frame),
                    {.fill = theme.info.faded(0.12f), .stroke = {1, theme.info}});
    else if (area.dragged && (options_.x.allow_pan || options_.y.allow_pan))
        ui_.set_cursor(Cursor::Grabbing);
    if (pointer) {
        const PlotHover hover = snap ? PlotHover{snap->point, snap->item->look.name, snap->item->look.tag,
                                                 std::holds_alternative<PlotItem::Vertical>(snap->item->shape)}
                                     : PlotHover{view.to_plot(*pointer)};
        ui_.set_cursor(Cursor::Crosshair);
        paint_cross_hair(ui_, view, hover.point, snap ? snap->item->look.color : std::nullopt, options_.readout(hover));
    }
    return result;
}

} // namespace korvel::gui
