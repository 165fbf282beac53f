#pragma once

#include "gui/render/glyph_atlas.h"
#include "gui/render/shapes.h"

struct ImDrawList;
struct ImDrawListSharedData;

namespace korvel::gui {

/// A colour as ImGui blends it: bytes R, G, B, A with straight alpha.
std::uint32_t straight_alpha(Color color);

/// Turns shapes into anti-aliased triangles, in pixels. The texture id of each command points to its `Image`.
class Tessellator {
public:
    explicit Tessellator(Fonts& fonts);
    ~Tessellator();

    /// The triangles of a window's layers, given back to front; valid until the next call.
    ImDrawList& tessellate(std::span<const ShapeList* const> layers, Vec2 window_size, float pixels_per_point);
    const GlyphAtlas& atlas() const { return atlas_; }
    /// The textures that the last triangles use, besides the atlas.
    std::span<const Texture> textures() const { return textures_; }

private:
    class Pass;

    GlyphAtlas atlas_;
    std::unique_ptr<ImDrawListSharedData> shared_;
    std::unique_ptr<ImDrawList> list_;
    std::vector<Texture> textures_;
};

} // namespace korvel::gui
