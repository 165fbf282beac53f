#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/color.h"
#include "gui/geometry.h"

namespace korvel::gui {

/// A picture, row by row from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Color> pixels;
    bool smooth = true; ///< Interpolate between pixels when scaled.
};

/// The picture scaled down, keeping its proportions, so that neither side exceeds `max_side`; each pixel is the
/// nearest of the original.
Image shrink_to_fit(const Image& image, int max_side);

/// A picture that no longer changes. It goes to the graphics card when first drawn and leaves with its last owner.
using Texture = std::shared_ptr<const Image>;

/// Triangles with a colour at each vertex, drawn in order without smoothing of their edges.
struct Mesh {
    struct Vertex {
        Vec2 position;
        Color color;
    };
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices; ///< Three for each triangle.
};

} // namespace korvel::gui
