#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "gui/theme.h"

namespace korvel::gui {

/// How a piece of text looks.
struct TextStyle {
    float size = metrics::body_text;
    std::optional<Color> color; ///< Absent: the colour that the widget gives its text.
    bool bold = false;
    bool italic = false;
    bool monospace = false;
    bool tabular = false; ///< All digits equally wide, for numbers that change or line up.
    bool underline = false;
    float letter_spacing = 0;
};

/// A piece of a text with a style of its own.
struct TextRun {
    std::string_view text;
    TextStyle style;
    float leading_space = 0; ///< Points left empty before the run.
};

/// How a text is fitted into a width. Lines break at spaces and after hyphens, never at a no-break space.
struct TextFit {
    float max_width = unbounded;
    bool elide = false; ///< Stay on one line and end with "…" instead of wrapping.
    Align align = Align::Start;
};

/// A text broken into lines and glyphs, relative to its top-left corner.
struct TextLayout {
    struct Glyph {
        std::uint32_t shape = 0;  ///< Font and outline; 0 for a blank.
        std::uint32_t offset = 0; ///< Of its first byte in the text.
        std::uint16_t run = 0;
        float x = 0;
        float advance = 0;
    };
    struct Line {
        std::uint32_t first_glyph = 0;
        std::uint32_t end_glyph = 0;
        std::uint32_t first_offset = 0;
        std::uint32_t end_offset = 0; ///< Before the line feed or the space that ended the line.
        float top = 0;
        float baseline = 0;
        float height = 0;
        float width = 0;
    };

    std::vector<Glyph> glyphs;
    std::vector<Line> lines; ///< Never empty.
    std::vector<TextStyle> styles;
    Vec2 size;
    bool elided = false;
};

using TextLayoutRef = std::shared_ptr<const TextLayout>;

/// Height of one line of text of this size.
float line_height(float text_size = metrics::body_text);

} // namespace korvel::gui
