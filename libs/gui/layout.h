#pragma once

#include <optional>

#include "gui/painter.h"

namespace korvel::gui {

/// The direction in which a container places its items.
enum class Flow {
    Down,
    Right,
    Left, ///< From the right edge of the available width: the first item is the rightmost.
    Wrap, ///< To the right, on as many lines as it takes.
};

/// How a container is sized and framed and how it places its items. Sizes include the frame's margin.
struct Layout {
    Flow flow = Flow::Down;
    std::optional<Align> align;  ///< Across the flow. By default rows centre their items and columns start left.
    std::optional<float> width;  ///< By default that of the contents.
    std::optional<float> height; ///< By default that of the contents.
    Vec2 min_size;
    float max_width = unbounded; ///< Texts wrap to stay within it.
    bool fill_width = false;     ///< At least as wide as the available width.
    std::optional<Vec2> spacing; ///< Between items, here and in the containers inside.
    Frame frame;
};

/// A table whose columns are as wide as their widest cell. Each widget or container inside is one cell.
struct GridOptions {
    Vec2 spacing{12, 6};
    float min_column_width = 0;
    Align align = Align::Center; ///< Of the cells within the height of their row.
    bool striped = false;
};

struct ScrollOptions {
    float max_height = unbounded; ///< Limited to the available height as well.
    bool shrink = false;          ///< Take no more height than the contents need.
    bool horizontal = false;      ///< Also scroll sideways when the contents are too wide.
    bool keep_gutter = false;     ///< Leave room for the scroll bar also while everything fits.
    bool stick_to_bottom = false; ///< Follow the end of growing contents until the user scrolls up.
};

struct ScrollResult {
    Rect viewport;
    Vec2 offset;
    Vec2 content_size;
};

enum class Side { Left, Right, Top, Bottom };

/// A strip along one side of the available space. Top and bottom panels are as high as their contents.
struct PanelOptions {
    float width = 280; ///< Of a left or right panel, until the user drags its edge.
    float min_width = 0;
    float max_width = unbounded;
    bool resizable = false;
    bool separator = true;
    std::optional<Frame> frame; ///< By default the theme's panel fill with a small margin.
};

/// What floats above what.
enum class Level { Base, Floating, Popup, Tooltip, Dragged };

/// A block that floats above the window's contents, sized by its own and kept inside the window.
struct OverlayOptions {
    Vec2 position;
    Anchor pivot = anchor::top_left; ///< The point of the block that lies at `position`.
    Level level = Level::Floating;
    bool interactive = true; ///< False lets the pointer through.
    Layout layout;
};

/// What widgets take from their surroundings; a change lasts until the end of the container that it is made in.
struct Style {
    Vec2 item_spacing{8, 4};
    Vec2 button_padding{7, 2};
    float field_width = 0; ///< Least width of number fields and combo boxes.
    Color text_color;
    Color selection_fill;
    Color selection_text;
};

} // namespace korvel::gui
