#pragma once

#include <variant>

#include "gui/painter.h"

namespace korvel::gui {

struct BoxShape {
    Rect rect;
    Frame frame;
};

/// A horizontal or vertical line that covers whole pixels; `along` has no extent across it.
struct RuleShape {
    Rect along;
    Stroke stroke;
};

enum class PathKind { Polyline, Segments, Bars, Polygon };

struct PathShape {
    PathKind kind;
    std::size_t first_point;
    std::size_t point_count;
    Color fill;
    Stroke stroke;
};

struct CircleShape {
    Vec2 center;
    float radius;
    Color fill;
    Stroke stroke;
};

struct TextShape {
    Vec2 top_left;
    TextLayoutRef layout;
    Color color;
    float opacity;
    float angle_rad;
};

struct ImageShape {
    Rect rect;
    Texture texture;
    Rect uv;
    Color tint;
};

struct MeshShape {
    MeshPart mesh;
    Vec2 offset;
    float opacity;
};

struct Shape {
    Rect clip;
    std::variant<BoxShape, RuleShape, PathShape, CircleShape, TextShape, ImageShape, MeshShape> what;
};

/// What was painted on one layer, back to front, in points.
struct ShapeList {
    std::vector<Shape> shapes;
    std::vector<Vec2> points; ///< Of all the paths.
};

} // namespace korvel::gui
