#pragma once

#include <cstdint>
#include <memory>
#include <span>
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

/// Triangles over vertices that other meshes may share: the strips of a surface drawn one at a time keep the
/// surface's vertices in one list, each strip viewing its own run of them, and, having one shape, one list of indices.
class MeshPart {
public:
    /// The whole mesh.
    MeshPart(std::shared_ptr<const Mesh> mesh);
    /// The triangles `indices`, counted from the first of `vertices`; `owner` keeps both lists alive.
    MeshPart(std::shared_ptr<const void> owner, std::span<const Mesh::Vertex> vertices,
             std::span<const std::uint32_t> indices)
        : owner_(std::move(owner)), vertices_(vertices), indices_(indices) {}

    std::span<const Mesh::Vertex> vertices() const { return vertices_; }
    std::span<const std::uint32_t> indices() const { return indices_; }
    explicit operator bool() const { return owner_ != nullptr; }

private:
    std::shared_ptr<const void> owner_;
    std::span<const Mesh::Vertex> vertices_;
    std::span<const std::uint32_t> indices_;
};

} // namespace korvel::gui
