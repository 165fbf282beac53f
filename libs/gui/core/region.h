#pragma once

#include <vector>

#include "gui/layout.h"

namespace korvel::gui {

/// What a container measured when it was last laid out.
struct Measure {
    Vec2 size;
    float natural_width = 0; ///< Without what merely stretches to the container's edge.
    std::vector<float> line_heights;
    std::vector<float> column_widths;
    std::uint64_t last_pass = 0;
};

/// The space that a container is given.
struct Room {
    Rect limits;
    float stretch_width = 0; ///< Less than the limits' inside something that is sized by its contents.
};

/// Whether two lengths differ by enough to be seen.
inline bool differ(float a, float b) {
    return std::abs(a - b) > 0.1f;
}
inline bool differ(Vec2 a, Vec2 b) {
    return differ(a.x, b.x) || differ(a.y, b.y);
}

/// The inside of a container while it is filled: decides where each item goes.
class Region {
public:
    Region(const Layout& layout, const Room& room, const Style& inherited, const Measure& before,
           const GridOptions* grid);

    Style style;

    Flow flow() const { return flow_; }
    /// Where an item of this size would go.
    Rect slot(Vec2 size) const;
    /// Moves past an item.
    void advance(Vec2 size, float natural_width);
    void space(float points);
    void gap(float points);
    void end_line();
    /// Takes a strip off one side of what remains.
    void cut(Side side, float thickness);

    Rect available() const;
    float stretch_width() const;
    /// The height of the current line, as far as it is known.
    float line_height() const;
    /// The width of a grid's columns after the current one, with their spacing.
    float later_columns_width() const;
    /// Whether the current line of a row or a grid has no item yet.
    bool at_line_start() const { return items_in_line_ == 0; }
    /// Whether an item of this width would go on a new line.
    bool wraps(float width) const;

    /// Ends the last line and gives what was measured.
    Measure finish();

private:
    float line_height(std::size_t line) const;
    float column_width(std::size_t column) const;
    void advance_in_grid(float natural_width);

    Flow flow_;
    Align align_;
    Room room_;
    const Measure& before_;
    const GridOptions* grid_;
    Vec2 spacing() const { return grid_ ? grid_->spacing : style.item_spacing; }
    float least_line_height_;

    Measure now_;
    Vec2 next_;           ///< From the corner where the flow starts.
    float line_end_ = 0;  ///< Of the last item of the line.
    float stretched_ = 0; ///< What the items of the line have beyond their natural widths.
    float tallest_ = 0;
    std::size_t items_in_line_ = 0;
};

} // namespace korvel::gui
