#include "gui/painter.h"

#include "gui/render/shapes.h"
#include "gui/text/typesetter.h"

namespace korvel::gui {

Painter::Painter(ShapeList& shapes, Typesetter& typesetter, Rect clip, Color text_color, float opacity)
    : shapes_(&shapes), typesetter_(&typesetter), clip_(clip), text_color_(text_color), opacity_(opacity) {}

Painter Painter::clipped(const Rect& rect) const {
    return {*shapes_, *typesetter_, clip_.intersection(rect), text_color_, opacity_};
}

Painter Painter::faded(float factor) const {
    return {*shapes_, *typesetter_, clip_, text_color_, opacity_ * factor};
}

Stroke Painter::with_opacity(Stroke stroke) const {
    return {stroke.width, stroke.color.faded(opacity_)};
}

Frame Painter::with_opacity(Frame frame) const {
    frame.fill = frame.fill.faded(opacity_);
    frame.stroke = with_opacity(frame.stroke);
    frame.shadow.color = frame.shadow.color.faded(opacity_);
    return frame;
}

void Painter::box(const Rect& rect, const Frame& frame) const {
    if (visible(rect.expanded(frame.shadow.blur)))
        set_box(reserve_box(), rect, frame);
}

void Painter::fill(const Rect& rect, Color color, Corners radius) const {
    box(rect, {.fill = color, .radius = radius});
}

void Painter::outline(const Rect& rect, Stroke stroke, Corners radius) const {
    box(rect, {.stroke = stroke, .radius = radius});
}

std::size_t Painter::reserve_box() const {
    shapes_->shapes.emplace_back();
    return shapes_->shapes.size() - 1;
}

void Painter::set_box(std::size_t reserved, const Rect& rect, const Frame& frame) const {
    if (visible(rect.expanded(frame.shadow.blur)))
        shapes_->shapes[reserved] = {clip_, BoxShape{rect, with_opacity(frame)}};
}

void Painter::hline(float left, float right, float y, Stroke stroke) const {
    const Rect along = Rect::spanning({left, y}, {right, y});
    if (visible(along))
        shapes_->shapes.push_back({clip_, RuleShape{along, with_opacity(stroke)}});
}

void Painter::vline(float x, float top, float bottom, Stroke stroke) const {
    const Rect along = Rect::spanning({x, top}, {x, bottom});
    if (visible(along))
        shapes_->shapes.push_back({clip_, RuleShape{along, with_opacity(stroke)}});
}

void Painter::path(std::span<const Vec2> points, PathKind kind, Color fill, Stroke stroke) const {
    if (points.size() < 2 || clip_.empty())
        return;
    shapes_->shapes.push_back(
        {clip_, PathShape{kind, shapes_->points.size(), points.size(), fill.faded(opacity_), with_opacity(stroke)}});
    shapes_->points.insert(shapes_->points.end(), points.begin(), points.end());
}

void Painter::line(Vec2 from, Vec2 to, Stroke stroke) const {
    const Vec2 ends[] = {from, to};
    segments(ends, stroke);
}

void Painter::polyline(std::span<const Vec2> points, Stroke stroke) const {
    path(points, PathKind::Polyline, {}, stroke);
}

void Painter::segments(std::span<const Vec2> ends, Stroke stroke) const {
    path(ends, PathKind::Segments, {}, stroke);
}

void Painter::bars(std::span<const Vec2> ends, Stroke stroke) const {
    path(ends, PathKind::Bars, {}, stroke);
}

void Painter::polygon(std::span<const Vec2> points, Color fill, Stroke stroke) const {
    path(points, PathKind::Polygon, fill, stroke);
}

void Painter::circle(Vec2 center, float radius, Color fill, Stroke stroke) const {
    if (visible(Rect{center, center}.expanded(radius + stroke.width)))
        shapes_->shapes.push_back({clip_, CircleShape{center, radius, fill.faded(opacity_), with_opacity(stroke)}});
}

Rect Painter::text(Vec2 position, Anchor pivot, std::string_view text, const TextStyle& style) const {
    TextLayoutRef layout = typesetter_->layout(text, style);
    const Rect rect = Rect::anchored(position, pivot, layout->size);
    this->text(rect.min, std::move(layout), text_color_);
    return rect;
}

void Painter::text(Vec2 top_left, TextLayoutRef layout, Color color, float angle_rad) const {
    if (angle_rad != 0 || visible(Rect::from_size(top_left, layout->size)))
        shapes_->shapes.push_back({clip_, TextShape{top_left, std::move(layout), color, opacity_, angle_rad}});
}

void Painter::image(const Rect& rect, Texture texture, const Rect& uv, Color tint) const {
    if (texture && !texture->pixels.empty() && visible(rect))
        shapes_->shapes.push_back({clip_, ImageShape{rect, std::move(texture), uv, tint.faded(opacity_)}});
}

void Painter::mesh(MeshPart mesh, Vec2 offset) const {
    if (mesh)
        shapes_->shapes.push_back({clip_, MeshShape{std::move(mesh), offset, opacity_}});
}

} // namespace korvel::gui
