#pragma once

#include <optional>
#include <string>

#include "gui/geometry.h"
#include "gui/id.h"

namespace korvel::gui {

/// The id of the application's first window.
inline constexpr Id main_window{"main_window"};

/// Describes a window of the desktop, in points. Every member may change while the window is open.
struct WindowOptions {
    std::string title;
    Vec2 size{640, 480}; ///< At opening; a later change resizes the window.
    Vec2 min_size;
    Vec2 max_size{unbounded, unbounded};
    bool resizable = true;
    bool fit_height = false; ///< The height follows what the central and footer panels hold.
    /// A dialog: opens across the middle of the main window, 250 points above its centre. While it opens and when it
    /// closes, the main window forgets what its pointer showed (hover texts, read-outs) until the pointer moves.
    bool centered = false;
    bool always_on_top = false;
    std::optional<Vec2> position; ///< On the desktop, at opening. Wayland places windows itself.
};

/// A window as the desktop reports it.
struct WindowInfo {
    Vec2 size;
    std::optional<Vec2> position; ///< Of its frame on the desktop; unknown on Wayland.
    float pixels_per_point = 1;
    bool focused = false;
    bool minimized = false;
    bool maximized = false;
};

/// Asks for a frame. Any thread may call it at any time.
void wake();

} // namespace korvel::gui
