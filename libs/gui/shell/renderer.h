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

    /// Fills the back buffer of the current window.
    void draw(std::span<const ShapeList* const> layers, Vec2 size_px, float pixels_per_point, Color background);

private:
    struct Uploaded {
        std::weak_ptr<const Image> image;
        unsigned name = 0;
    };
    void upload_textures();

    Tessellator tessellator_;
    std::unordered_map<const Image*, Uploaded> textures_;
    unsigned atlas_name_ = 0;
    std::uint64_t atlas_revision_ = 0;
};

} // namespace korvel::gui
