#include "gui/plot/navigation.h"

namespace korvel::gui {
namespace {

/// Dragging an axis by this many points doubles its scale.
constexpr double stretch_distance = 120;
constexpr float smallest_zoom_box = 4;

void shift(PlotRange& range, double fraction) {
    const double distance = fraction * range.span();
    range = {range.min + distance, range.max + distance};
}

/// Zooms about `pivot` by `factor` (above 1 to magnify). Zooming out stops at `widest`: the step that would reach it
/// shows it whole, and a view already as wide stays as it is.
void magnify(PlotRange& range, double factor, double pivot, const PlotRange& widest) {
    if (factor == 1)
        return;
    const PlotRange zoomed{pivot + (range.min - pivot) / factor, pivot + (range.max - pivot) / factor};
    if (factor > 1 || !widest.valid() || zoomed.span() < widest.span())
        range = zoomed;
    else if (range.span() < widest.span())
        range = widest;
}

/// What the wheel turned over a view asks of it in this frame.
struct ViewWheel {
    double zoom = 1; ///< Above 1 to magnify.
    Vec2 pan;        ///< Points by which the contents are to follow the wheel sideways.
};

/// The wheel for a view that zooms on it, or moves along with it, as `uses` says. Ctrl and the wheel scroll nothing,
/// and zoom wherever the view zooms.
ViewWheel take_view_wheel(Ui& ui, WheelAxes uses) {
    const Vec2 unscrolled = ui.take_wheel_unscrolled(uses);
    return {.zoom = uses.y ? wheel_zoom(unscrolled.y) * double(ui.input().zoom) : 1, .pan = {unscrolled.x, 0}};
}

} // namespace

Rect zoom_box(const Input& input, const PlotOptions& options, const Rect& frame) {
    const Rect box = Rect::spanning(frame.clamp(input.press_origin), frame.clamp(input.last_pointer));
    const Rect& across = options.x.allow_zoom ? box : frame;
    const Rect& down = options.y.allow_zoom ? box : frame;
    return {{across.left(), down.top()}, {across.right(), down.bottom()}};
}

PlotBounds navigate(Ui& ui, const PlotHandles& handles, const PlotOptions& options, const PlotTransform& view,
                    FunctionRef<PlotBounds()> widest) {
    Input& input = ui.input();
    const auto& [area, x_axis, y_axis] = handles;
    PlotBounds bounds = view.bounds();
    const auto pan = [&](Vec2 by, bool Axis::*allowed) {
        if (options.x.*allowed)
            shift(bounds.x, -by.x / double(view.frame().width()));
        if (options.y.*allowed)
            shift(bounds.y, by.y / double(view.frame().height()));
    };
    // Only a zoom out needs to know how far it may go.
    std::optional<PlotBounds> limits;
    const auto zoom = [&](double across, double up, Vec2 about) {
        if (!limits && ((options.x.allow_zoom && across < 1) || (options.y.allow_zoom && up < 1)))
            limits = widest();
        if (options.x.allow_zoom)
            magnify(bounds.x, across, view.to_plot(about).x, limits ? limits->x : PlotRange{});
        if (options.y.allow_zoom)
            magnify(bounds.y, up, view.to_plot(about).y, limits ? limits->y : PlotRange{});
    };

    if (area.dragged && area.button != MouseButton::Secondary)
        pan(area.drag_delta, &Axis::allow_pan);
    // Over an axis the wheel zooms that axis alone.
    const bool zooms_x = options.x.allow_zoom && (area.contains_pointer || x_axis.hovered);
    const bool zooms_y = options.y.allow_zoom && (area.contains_pointer || y_axis.hovered);
    const ViewWheel wheel =
        take_view_wheel(ui, {.x = area.contains_pointer && options.x.allow_scroll, .y = zooms_x || zooms_y});
    pan(wheel.pan, &Axis::allow_scroll);
    zoom(zooms_x ? wheel.zoom : 1, zooms_y ? wheel.zoom : 1, input.last_pointer);
    zoom(x_axis.dragged ? std::exp2(x_axis.drag_delta.x / stretch_distance) : 1,
         y_axis.dragged ? std::exp2(-y_axis.drag_delta.y / stretch_distance) : 1, input.press_origin);

    if (area.drag_ended && area.button == MouseButton::Secondary) {
        const Rect box = zoom_box(input, options, view.frame());
        if (options.x.allow_zoom && box.width() >= smallest_zoom_box)
            bounds.x = {view.to_plot(box.min).x, view.to_plot(box.max).x};
        if (options.y.allow_zoom && box.height() >= smallest_zoom_box)
            bounds.y = {view.to_plot(box.max).y, view.to_plot(box.min).y};
    }
    // Only what the user moves is held within the limits: a view given from outside is shown as it is.
    const PlotBounds before = view.bounds();
    if (bounds.x != before.x)
        bounds.x = bounds.x.held_within(options.x.limits);
    if (bounds.y != before.y)
        bounds.y = bounds.y.held_within(options.y.limits);
    return bounds;
}

} // namespace korvel::gui
