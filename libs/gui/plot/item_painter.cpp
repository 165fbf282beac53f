#include "gui/plot/item_painter.h"

#include "base/overloaded.h"
#include "gui/plot/path.h"

namespace korvel::gui {
namespace {

/// The cross-hair jumps to a line within this many points of the pointer.
constexpr double snap_radius = 14;
/// A marker or a curve wins over a vertical line that is nearer by less than this.
constexpr double vertical_line_handicap = 6;
constexpr float straightness_px = 0.12f;
constexpr float dimmed_opacity = 0.3f;
constexpr float raised_growth = 1.6f;

PlotRange overlap(const PlotRange& a, const PlotRange& b) {
    return {std::max(std::min(a.min, a.max), b.min), std::min(std::max(a.min, a.max), b.max)};
}

} // namespace

void paint_path(const Painter& painter, std::span<const Vec2> path, Stroke stroke, LineStyle style) {
    if (style.kind == LineStyle::Kind::Solid)
        return painter.polyline(path, stroke);
    std::vector<Vec2> straight_dashes;
    for_each_dash(path, style, stroke.width, [&](std::span<const Vec2> dash) {
        if (dash.size() == 2 || style.kind == LineStyle::Kind::Dotted)
            straight_dashes.insert(straight_dashes.end(), {dash.front(), dash.back()});
        else
            painter.polyline(dash, stroke);
    });
    painter.segments(straight_dashes, stroke);
}

ItemPainter::ItemPainter(const Painter& painter, const PlotTransform& transform, float pixels_per_point,
                         std::optional<Vec2> pointer)
    : painter_(painter.clipped(transform.frame())), transform_(transform), pixels_per_point_(pixels_per_point),
      pointer_(pointer) {}

void ItemPainter::paint(const PlotItem& item, Emphasis emphasis) {
    const float opacity = emphasis == Emphasis::Dimmed ? dimmed_opacity : 1;
    const float growth = emphasis == Emphasis::Raised ? raised_growth : 1;
    const Stroke stroke{item.look.width * growth, item.look.color->faded(opacity)};
    const auto paint_span = [&](const PlotItem::Span& span) {
        const PlotRange shown = overlap(span.x, transform_.bounds().x);
        if (!shown.valid())
            return;
        const Rect& frame = transform_.frame();
        painter_.fill({{float(transform_.screen_x(shown.min)), frame.top()},
                       {float(transform_.screen_x(shown.max)), frame.bottom()}},
                      span.fill.faded(opacity));
        for (const double edge : {span.x.min, span.x.max})
            if (shown.contains(edge))
                painter_.vline(float(transform_.screen_x(edge)), frame.top(), frame.bottom(), stroke);
    };
    std::visit(Overloaded{[&](const PlotItem::Curve& curve) { paint_curve(item, curve.points, stroke); },
                          [&](const PlotItem::Dots& dots) { paint_dots(item, dots, stroke.color, growth); },
                          [&](const PlotItem::Vertical& line) { paint_vertical(item, line.x, stroke); }, paint_span,
                          [&](const PlotItem::Picture& picture) { paint_picture(picture); }},
               item.shape);
}

void ItemPainter::paint_curve(const PlotItem& item, const Series& points, Stroke stroke) {
    static thread_local std::vector<PlotPoint> thinned;
    decimate_for_display(points, transform_.bounds().x, transform_.frame().width() * pixels_per_point_, thinned);
    const LineStyle style = item.look.style;
    bars_.clear();
    for_each_visible_stretch(thinned, transform_, [&](std::span<const Vec2> stretch) {
        merge_columns(stretch, pixels_per_point_, style == LineStyle{} ? &bars_ : nullptr,
                      [&](std::vector<Vec2>& path) {
                          drop_collinear(path, straightness_px / pixels_per_point_);
                          paint_path(painter_, path, stroke, style);
                      });
    });
    painter_.bars(bars_, stroke);
    if (pointer_)
        snap_to_segments(item, thinned);
}

void ItemPainter::paint_dots(const PlotItem& item, const PlotItem::Dots& dots, Color color, float growth) {
    const float radius = dots.radius * std::sqrt(growth);
    for (std::size_t index = 0; index < dots.points.size(); ++index) {
        const PlotPoint point = dots.points[index];
        const Vec2 center = transform_.to_screen(point);
        if (!transform_.frame().expanded(radius).contains(center))
            continue;
        if (dots.filled)
            painter_.circle(center, radius, color);
        else
            painter_.circle(center, radius, transparent, {item.look.width, color});
        if (pointer_)
            offer_snap(item, point, std::max(0.0f, (center - *pointer_).length() - radius));
    }
}

void ItemPainter::paint_vertical(const PlotItem& item, double x, Stroke stroke) {
    if (!transform_.bounds().x.contains(x))
        return;
    const auto screen_x = float(transform_.screen_x(x));
    const Vec2 ends[] = {{screen_x, transform_.frame().top()}, {screen_x, transform_.frame().bottom()}};
    paint_path(painter_, ends, stroke, item.look.style);
    if (pointer_)
        offer_snap(item, {x, transform_.to_plot(*pointer_).y},
                   std::abs(screen_x - pointer_->x) + vertical_line_handicap);
}

void ItemPainter::paint_picture(const PlotItem::Picture& picture) const {
    const PlotBounds& area = picture.area;
    const PlotBounds shown{overlap(area.x, transform_.bounds().x), overlap(area.y, transform_.bounds().y)};
    if (!shown.x.valid() || !shown.y.valid())
        return;
    const auto in_texture = [&](PlotPoint point) {
        return Vec2{float((point.x - area.x.min) / area.x.span()), float((area.y.max - point.y) / area.y.span())};
    };
    const PlotPoint top_left{shown.x.min, shown.y.max};
    const PlotPoint bottom_right{shown.x.max, shown.y.min};
    painter_.image({transform_.to_screen(top_left), transform_.to_screen(bottom_right)}, picture.texture,
                   {in_texture(top_left), in_texture(bottom_right)});
}

void ItemPainter::snap_to_segments(const PlotItem& item, std::span<const PlotPoint> points) {
    const auto from_pointer = [&](PlotPoint point) {
        return PlotPoint{transform_.screen_x(point.x) - pointer_->x, transform_.screen_y(point.y) - pointer_->y};
    };
    const PlotRange reach{transform_.to_plot(*pointer_ - Vec2{snap_radius, 0}).x,
                          transform_.to_plot(*pointer_ + Vec2{snap_radius, 0}).x};
    for (std::size_t index = 1; index < points.size(); ++index) {
        const PlotPoint start = points[index - 1];
        const PlotPoint end = points[index];
        if (std::max(start.x, end.x) < reach.min || std::min(start.x, end.x) > reach.max)
            continue;
        const PlotPoint a = from_pointer(start);
        const PlotPoint b = from_pointer(end);
        const PlotPoint step{b.x - a.x, b.y - a.y};
        const double length = std::hypot(step.x, step.y);
        const double along = std::clamp(-(a.x * step.x + a.y * step.y) / (length * length), 0.0, 1.0);
        // A point of the data where one is close; between sparse ones, the line itself.
        const bool at_an_end = std::min(along, 1 - along) * length < snap_radius;
        const double t = at_an_end ? std::round(along) : along;
        offer_snap(item, {std::lerp(start.x, end.x, t), std::lerp(start.y, end.y, t)},
                   std::hypot(a.x + along * step.x, a.y + along * step.y));
    }
}

void ItemPainter::offer_snap(const PlotItem& item, PlotPoint point, double distance) {
    if (distance <= (snap_ ? snap_->distance : snap_radius) && transform_.bounds().contains(point))
        snap_ = Snap{&item, point, distance};
}

} // namespace korvel::gui
