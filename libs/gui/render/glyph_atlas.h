#pragma once

#include <unordered_map>

#include "gui/image.h"
#include "gui/text/fonts.h"

namespace korvel::gui {

/// One white picture that holds every glyph drawn so far, at the sizes it was drawn in. Its first pixels are opaque.
class GlyphAtlas {
public:
    /// Glyphs are placed along their line to this fraction of a pixel.
    static constexpr int subpixel_steps = 4;

    struct Sprite {
        Rect pixels; ///< From the pen on the baseline.
        Rect uv;
    };

    explicit GlyphAtlas(Fonts& fonts);

    /// The picture of a glyph; an empty one when the atlas is `full`.
    const Sprite& sprite(std::uint32_t shape, float size_px, int subpixel_step);
    bool full() const { return full_; }
    /// Starts again without any glyph, and larger up to a limit.
    void make_room();

    const Image& image() const { return image_; }
    /// Changes whenever the picture does.
    std::uint64_t revision() const { return revision_; }
    Vec2 opaque_uv() const { return Vec2{1, 1} / float(image_.width); }

private:
    void reset(int side);
    Sprite add(const GlyphBitmap& bitmap);

    Fonts& fonts_;
    Image image_;
    std::unordered_map<std::uint64_t, Sprite> sprites_;
    std::uint64_t revision_ = 0;
    int shelf_top_ = 0;
    int shelf_used_ = 0;
    int shelf_height_ = 0;
    bool full_ = false;
};

} // namespace korvel::gui
