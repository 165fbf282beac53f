#pragma once

#include <span>
#include <string_view>

#include "gui/image.h"
#include "gui/text.h"

namespace korvel::gui {

class Typesetter;
struct ShapeList;
enum class PathKind;

struct Stroke {
    float width = 0;
    Color color;
};

/// The radii of a rectangle's corners.
struct Corners {
    float top_left = 0;
    float top_right = 0;
    float bottom_right = 0;
    float bottom_left = 0;

    constexpr Corners(float all = 0) : Corners(all, all, all, all) {}
    constexpr Corners(float tl, float tr, float br, float bl)
        : top_left(tl), top_right(tr), bottom_right(br), bottom_left(bl) {}
};

/// The look of a box. The outline lies inside the box; the margin is what a container leaves around its contents.
struct Frame {
    Color fill;
    Stroke stroke;
    Corners radius;
    ThemeShadow shadow;
    Margin margin;
};

/// Draws on one layer of a window, in points, inside a clip rectangle. Cheap to copy; valid for one frame.
/// Boxes, texts, `hline` and `vline` snap to whole pixels; everything else is anti-aliased where it falls.
class Painter {
public:
    Painter(ShapeList& shapes, Typesetter& typesetter, Rect clip, Color text_color, float opacity);

    const Rect& clip() const { return clip_; }
    /// Whether anything drawn in `rect` can be seen.
    bool visible(const Rect& rect) const { return opacity_ > 0 && clip_.intersects(rect); }
    /// A painter limited to the part of the clip rectangle inside `rect`.
    Painter clipped(const Rect& rect) const;
    /// A painter whose opacity is multiplied by `factor`.
    Painter faded(float factor) const;

    void box(const Rect& rect, const Frame& frame) const;
    void fill(const Rect& rect, Color color, Corners radius = {}) const;
    void outline(const Rect& rect, Stroke stroke, Corners radius = {}) const;
    /// Keeps a place under what is drawn next, for a box whose size is known only afterwards.
    std::size_t reserve_box() const;
    void set_box(std::size_t reserved, const Rect& rect, const Frame& frame) const;

    void hline(float left, float right, float y, Stroke stroke) const;
    void vline(float x, float top, float bottom, Stroke stroke) const;
    void line(Vec2 from, Vec2 to, Stroke stroke) const;
    /// One connected line through finite points, which are copied.
    void polyline(std::span<const Vec2> points, Stroke stroke) const;
    /// Separate lines from point 0 to 1, 2 to 3, and so on.
    void segments(std::span<const Vec2> ends, Stroke stroke) const;
    /// The same for vertical lines, each from top to bottom, on whole pixels; cheap enough for one in every column.
    void bars(std::span<const Vec2> ends, Stroke stroke) const;
    /// A convex polygon.
    void polygon(std::span<const Vec2> points, Color fill, Stroke stroke = {}) const;
    void circle(Vec2 center, float radius, Color fill, Stroke stroke = {}) const;

    /// Draws a text with its point `pivot` at `position` and returns the rectangle it covers.
    Rect text(Vec2 position, Anchor pivot, std::string_view text, const TextStyle& style = {}) const;
    /// Draws a laid-out text, turned clockwise about its top-left corner; `color` is for runs without their own.
    void text(Vec2 top_left, TextLayoutRef layout, Color color, float angle_rad = 0) const;

    /// Stretches the part `uv` (0 to 1 on both axes) of a texture over `rect`.
    void image(const Rect& rect, Texture texture, const Rect& uv = {{0, 0}, {1, 1}}, Color tint = white) const;
    /// Draws a mesh of any size, or a part of one, moved by `offset`.
    void mesh(MeshPart mesh, Vec2 offset = {}) const;
    void mesh(std::shared_ptr<const Mesh> mesh, Vec2 offset = {}) const {
        this->mesh(MeshPart(std::move(mesh)), offset);
    }

private:
    void path(std::span<const Vec2> points, PathKind kind, Color fill, Stroke stroke) const;
    Stroke with_opacity(Stroke stroke) const;
    Frame with_opacity(Frame frame) const;

    ShapeList* shapes_;
    Typesetter* typesetter_;
    Rect clip_;
    Color text_color_;
    float opacity_;
};

} // namespace korvel::gui
