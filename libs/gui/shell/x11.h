#pragma once

#include <optional>
#include <string>

#include "gui/image.h"

struct SDL_Window;

// What the shell takes from the X libraries, whose macros stay in one file.

namespace korvel::gui {

/// The pixels in a point on an X11 desktop, which leaves scaling to the application: `GDK_SCALE`, else `Xft.dpi`.
float x11_scale();

struct CursorImage {
    Image image;
    int hot_x = 0;
    int hot_y = 0;
};

/// A pointer shape of the user's cursor theme, which Wayland desktops keep in the same files.
std::optional<CursorImage> themed_cursor(const char* name, float zoom);

/// Gives the window manager the title of a window in UTF-8, where it shows on an X11 desktop. SDL passes it through
/// the C library's locale, which loses every character beyond Latin-1, such as a dash, unless the program set one.
void name_x11_window(SDL_Window* window, const std::string& title);

} // namespace korvel::gui
