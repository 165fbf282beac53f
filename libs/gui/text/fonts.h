#pragma once

#include <memory>
#include <span>

#include "gui/text.h"

namespace korvel::gui {

/// The outline that stands for a character, and its width for a text size of 1.
struct FontGlyph {
    std::uint32_t shape = 0; ///< 0 for a blank.
    float advance = 0;
    bool missing = false; ///< No font has the character, and a box stands in for it.
};

/// The coverage of a glyph, row by row, and where its top-left pixel lies from the pen on the baseline.
struct GlyphBitmap {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> coverage; ///< Valid until the next glyph is rasterised.
};

/// The embedded typefaces: Inter, DejaVu for code and for what Inter lacks, and the icons.
class Fonts {
public:
    Fonts();
    ~Fonts();

    FontGlyph glyph(char32_t character, const TextStyle& style);
    /// What to add to the advance of the shape `left` when `right` follows it, for a text size of 1.
    float kerning(std::uint32_t left, std::uint32_t right);
    /// Draws a shape for a text size in pixels, moved right by a fraction of a pixel.
    GlyphBitmap rasterise(std::uint32_t shape, float size_px, float shift_px);

private:
    struct Faces;
    std::unique_ptr<Faces> faces_;
};

} // namespace korvel::gui
