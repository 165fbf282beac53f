#pragma once

#include "view/vec2.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel::gui {

/// A length without limit.
inline constexpr float unbounded = std::numeric_limits<float>::infinity();

using view::Vec2;

/// Where something sits along one axis.
enum class Align { Start, Center, End };

/// How much of the `spare` room goes before something that is aligned so.
constexpr float aligned(Align align, float spare) {
    return align == Align::Start || !(spare > 0) ? 0 : align == Align::Center ? spare / 2 : spare;
}

/// A point of a rectangle, as fractions of its width and height.
struct Anchor {
    float x = 0;
    float y = 0;
};

namespace anchor {
inline constexpr Anchor top_left{0, 0}, top{0.5f, 0}, top_right{1, 0};
inline constexpr Anchor left{0, 0.5f}, center{0.5f, 0.5f}, right{1, 0.5f};
inline constexpr Anchor bottom_left{0, 1}, bottom{0.5f, 1}, bottom_right{1, 1};
} // namespace anchor

/// Space on the four sides of a rectangle.
struct Margin {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;

    static constexpr Margin all(float side) { return {side, side, side, side}; }
    static constexpr Margin symmetric(float across, float down) { return {across, across, down, down}; }
    constexpr Vec2 total() const { return {left + right, top + bottom}; }
};

/// An axis-aligned rectangle from its top-left corner `min` to its bottom-right corner `max`.
struct Rect {
    Vec2 min;
    Vec2 max;

    static constexpr Rect from_size(Vec2 top_left, Vec2 size) { return {top_left, top_left + size}; }
    /// The rectangle of the given size whose point `pivot` lies at `position`.
    static constexpr Rect anchored(Vec2 position, Anchor pivot, Vec2 size) {
        return from_size({position.x - pivot.x * size.x, position.y - pivot.y * size.y}, size);
    }
    /// The rectangle between two opposite corners given in any order.
    static constexpr Rect spanning(Vec2 a, Vec2 b) {
        return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
    }

    constexpr float left() const { return min.x; }
    constexpr float right() const { return max.x; }
    constexpr float top() const { return min.y; }
    constexpr float bottom() const { return max.y; }
    constexpr float width() const { return max.x - min.x; }
    constexpr float height() const { return max.y - min.y; }
    constexpr float area() const { return width() * height(); }
    constexpr Vec2 size() const { return max - min; }
    constexpr Vec2 at(Anchor point) const { return {min.x + point.x * width(), min.y + point.y * height()}; }
    constexpr Vec2 center() const { return at(anchor::center); }
    constexpr bool empty() const { return !(min.x < max.x && min.y < max.y); }

    constexpr bool contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
    constexpr bool intersects(const Rect& other) const {
        return min.x <= other.max.x && other.min.x <= max.x && min.y <= other.max.y && other.min.y <= max.y;
    }
    /// The point of the rectangle nearest to `p`.
    constexpr Vec2 clamp(Vec2 p) const {
        return {std::max(min.x, std::min(p.x, max.x)), std::max(min.y, std::min(p.y, max.y))};
    }

    constexpr Rect translated(Vec2 offset) const { return {min + offset, max + offset}; }
    constexpr Rect expanded(Vec2 amount) const { return {min - amount, max + amount}; }
    constexpr Rect expanded(float amount) const { return expanded(Vec2{amount, amount}); }
    constexpr Rect shrunk(float amount) const { return expanded(-amount); }
    constexpr Rect shrunk(const Margin& by) const {
        return {{min.x + by.left, min.y + by.top}, {max.x - by.right, max.y - by.bottom}};
    }
    constexpr Rect intersection(const Rect& other) const {
        return {{std::max(min.x, other.min.x), std::max(min.y, other.min.y)},
                {std::min(max.x, other.max.x), std::min(max.y, other.max.y)}};
    }
    constexpr Rect united(const Rect& other) const {
        return {{std::min(min.x, other.min.x), std::min(min.y, other.min.y)},
                {std::max(max.x, other.max.x), std::max(max.y, other.max.y)}};
    }
    constexpr bool operator==(const Rect&) const = default;
};

} // namespace korvel::gui
