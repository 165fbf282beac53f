#pragma once

#include <SDL.h>

#include "gui/render/tessellator.h"

namespace korvel::gui {

/// A picture as SDL takes icons and cursors, with straight alpha.
inline auto straight_surface(const Image& image) {
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> surface(
        SDL_CreateRGBSurfaceWithFormat(0, image.width, image.height, 32, SDL_PIXELFORMAT_RGBA32), SDL_FreeSurface);
    if (surface)
        std::ranges::transform(image.pixels, static_cast<std::uint32_t*>(surface->pixels), straight_alpha);
    return surface;
}

} // namespace korvel::gui
