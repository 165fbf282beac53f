#pragma once

#include <unordered_map>

#include "gui/render/tessellator.h"

namespace korvel::gui {

/// Draws shapes with the current OpenGL context, and keeps their textures on the graphics card.
class Renderer {
public:
    explicit Renderer(Fonts& fonts);
    Renderer(const Renderer&) = delete;
    ~Renderer();

    /// Fills the back buffer of the current window, and keeps the triangles under `window` to show them again.
    /// `origin_px` is the point of the shapes that comes at the window's top-left corner.
    void draw(std::uint32_t window, std::span<const ShapeList* const> layers, Vec2 size_px, float pixels_per_point,
              Color background, Vec2 origin_px = {});
    /// Fills the back buffer of the current window with what `draw` last drew under `window`, as it was, while the
    /// shapes of the next frame are still being made. Returns false, drawing nothing, when there is nothing to show.
    bool redraw(std::uint32_t window, Vec2 size_px, Color background);
    void forget(std::uint32_t window);

private:
    struct Drawn;
    struct Uploaded {
        std::weak_ptr<const Image> image;
        unsigned name = 0;
    };
    void upload_textures();
    void render(ImDrawList& triangles, Vec2 origin_px, Vec2 size_px, Color background);

    Tessellator tessellator_;
    std::unordered_map<const Image*, Uploaded> textures_;
    std::unordered_map<std::uint32_t, std::unique_ptr<Drawn>> drawn_;
    unsigned atlas_name_ = 0;
    std::uint64_t atlas_revision_ = 0;
};

} // namespace korvel::gui
