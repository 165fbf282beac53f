#include "gui/shell/cursors.h"

#include <SDL.h>

#include "gui/shell/straight_surface.h"
#include "gui/shell/x11.h"

namespace korvel::gui {
namespace {

/// The shapes that SDL lacks come from the cursor theme by name; the nearest of SDL's stands in without one.
struct Source {
    Cursor shape;
    SDL_SystemCursor system;
    const char* theme_name = nullptr;
};

constexpr Source sources[] = {
    {Cursor::Arrow, SDL_SYSTEM_CURSOR_ARROW},
    {Cursor::Text, SDL_SYSTEM_CURSOR_IBEAM},
    {Cursor::Hand, SDL_SYSTEM_CURSOR_HAND},
    {Cursor::Help, SDL_SYSTEM_CURSOR_ARROW, "help"},
    {Cursor::Grab, SDL_SYSTEM_CURSOR_HAND, "grab"},
    {Cursor::Grabbing, SDL_SYSTEM_CURSOR_SIZEALL, "grabbing"},
    {Cursor::Copy, SDL_SYSTEM_CURSOR_CROSSHAIR, "copy"},
    {Cursor::Crosshair, SDL_SYSTEM_CURSOR_CROSSHAIR},
    {Cursor::Move, SDL_SYSTEM_CURSOR_SIZEALL},
    {Cursor::ResizeHorizontal, SDL_SYSTEM_CURSOR_SIZEWE},
    {Cursor::ResizeVertical, SDL_SYSTEM_CURSOR_SIZENS},
};

SDL_Cursor* load(Cursor shape, float zoom) {
    const Source& source = *std::ranges::find(sources, shape, &Source::shape);
    const auto themed = source.theme_name ? themed_cursor(source.theme_name, zoom) : std::nullopt;
    if (!themed)
        return SDL_CreateSystemCursor(source.system);
    return SDL_CreateColorCursor(straight_surface(themed->image).get(), themed->hot_x, themed->hot_y);
}

} // namespace

void Cursors::show(Cursor shape, float zoom) {
    const auto [entry, added] = loaded_.try_emplace(shape);
    if (added)
        entry->second = load(shape, zoom);
    if (entry->second && entry->second != SDL_GetCursor())
        SDL_SetCursor(entry->second);
}

} // namespace korvel::gui
