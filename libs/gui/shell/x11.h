#pragma once

#include <optional>

#include "gui/image.h"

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

} // namespace korvel::gui
