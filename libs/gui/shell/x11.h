#pragma once

#include <optional>
#include <span>
#include <string>

#include <SDL_rect.h>

#include "gui/image.h"

struct SDL_Window;
struct SDL_SysWMmsg;
struct _XDisplay;

// What the shell takes from the X libraries, whose macros stay in one file.

namespace korvel::gui {

/// The id of the X11 window, in hexadecimal; none where the window is not on X11.
std::optional<std::string> x11_window_id(SDL_Window* window);

/// The pixels in a point on an X11 desktop, which leaves scaling to the application: `GDK_SCALE`, else `Xft.dpi`.
float x11_scale();

struct CursorImage {
    Image image;
    int hot_x = 0;
    int hot_y = 0;
};

/// A pointer shape of the user's cursor theme, which Wayland desktops keep in the same files.
std::optional<CursorImage> themed_cursor(const char* name, float zoom);

/// What an X11 screen shows in a rectangle of its pixels, for the screen of `window`; none beyond the screen, or where
/// the window is not on X11.
std::optional<Image> x11_screen_pixels(SDL_Window* window, const SDL_Rect& area);

/// Cuts an X11 window down to these rectangles of its own pixels, outside which the desktop shows through and the
/// pointer goes to what lies beneath. False where the window is not on X11 or the server cannot shape windows.
bool shape_x11_window(SDL_Window* window, std::span<const SDL_Rect> parts);

/// Gives the window manager the title of a window in UTF-8, where it shows on an X11 desktop. SDL passes it through
/// the C library's locale, which loses every character beyond Latin-1, such as a dash, unless the program set one.
void name_x11_window(SDL_Window* window, const std::string& title);

/// Makes an X error about a window that the program has already closed a warning in the log, where SDL's handler
/// would end the program; every other error is logged and ends it at once, with no destructor of static objects run
/// under the threads that still work. Only where the program is on X11.
void install_x11_error_handler();

/// Notes that the program has opened this window, so that its destruction by another program closes it.
void note_open_x11_window(SDL_Window* window);

/// Notes that the program closes this window now, so that a late error about it is only a warning.
void note_closing_x11_window(SDL_Window* window);

/// Takes in an event of the X server that SDL passes on: true when it tells that another program destroyed one of
/// the program's open windows.
bool note_x11_event(const SDL_SysWMmsg& message);

/// Whether another program destroyed this open window, as the X server told by an event or an error.
bool x11_window_lost(SDL_Window* window);

/// The wait of the event loop on X11, which any thread can cut short. SDL's own wait is cut short by a message to the
/// last window opened, which may be gone when the X server reads the message; this one reaches no window.
class X11EventWait {
public:
    /// None where `window` is not on X11.
    static std::optional<X11EventWait> open(SDL_Window* window);

    /// Sleeps until the X server has something for the program, `wake` was called or `timeout_ms` passed (-1: no
    /// limit). SDL's queue must be empty. Returns whether `wake` was called.
    bool wait(int timeout_ms) const;

    /// Cuts the wait short, or the next one; from any thread.
    static void wake();

private:
    explicit X11EventWait(_XDisplay* display) : display_(display) {}

    _XDisplay* display_;
};

} // namespace korvel::gui
