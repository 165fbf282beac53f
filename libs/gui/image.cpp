#include "gui/image.h"

#include <algorithm>

namespace korvel::gui {

Image shrink_to_fit(const Image& image, int max_side) {
    const int longest = std::max(image.width, image.height);
    if (longest <= max_side || max_side <= 0)
        return image;
    const double scale = static_cast<double>(max_side) / longest;
    Image shrunk{.width = std::max(1, static_cast<int>(image.width * scale)),
                 .height = std::max(1, static_cast<int>(image.height * scale)),
                 .smooth = image.smooth};
    shrunk.pixels.resize(static_cast<std::size_t>(shrunk.width) * static_cast<std::size_t>(shrunk.height));
    for (int y = 0; y < shrunk.height; ++y) {
        const int from_y = std::min(static_cast<int>((y + 0.5) / scale), image.height - 1);
        for (int x = 0; x < shrunk.width; ++x) {
            const int from_x = std::min(static_cast<int>((x + 0.5) / scale), image.width - 1);
            shrunk.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(shrunk.width) +
                          static_cast<std::size_t>(x)] =
                image.pixels[static_cast<std::size_t>(from_y) * static_cast<std::size_t>(image.width) +
                             static_cast<std::size_t>(from_x)];
        }
    }
    return shrunk;
}

MeshPart::MeshPart(std::shared_ptr<const Mesh> mesh) {
    if (mesh) {
        vertices_ = mesh->vertices;
        indices_ = mesh->indices;
    }
    owner_ = std::move(mesh);
}

} // namespace korvel::gui
