#pragma once

#include <functional>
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

/// Makes an X error about a window that the program has already closed, that another program destroyed, or that a
/// request only asked about, a warning in the log, where SDL's handler would end the program. Every other error is
/// logged and kept for `x11_failure`: the loop then ends as a signal ends it, so that the work is saved, and no
/// destructor of static objects runs under the threads that still work, as Xlib's exit() would have it. The loss of
/// the connection goes to what `on_lost_x11_connection` was given. Only where the program is on X11.
void install_x11_error_handler();

/// What saves the work when the connection to the X server is lost, as when another program kills it as `xkill`
/// does: the program then ends at once, from inside the call that found the loss, with no frame to finish.
void on_lost_x11_connection(std::function<void()> save);

/// The X error that ends the program, once one came; none before, and where the program is not on X11.
std::optional<std::string> x11_failure();

/// Whether the OpenGL context is current on the window's own drawable; true where the window is not on X11.
bool x11_drawable_current(SDL_Window* window);

/// Notes that the program has opened this window, so that its destruction by another program closes it.
void note_open_x11_window(SDL_Window* window);

/// Notes that the program closes this window now, so that a late error about it is only a warning.
void note_closing_x11_window(SDL_Window* window);

/// Takes in an event of the X server that SDL passes on: true when it tells that another program destroyed one of
/// the program's open windows.
bool note_x11_event(const SDL_SysWMmsg& message);

/// Whether another program destroyed this open window, as the X server told by an event or an error.
bool x11_window_lost(SDL_Window* window);

/// Turns SIGTERM, SIGHUP and SIGINT, as a logout, a shutdown or a closed terminal send them, into a request to end
/// that `take_end_signal` gives and that cuts the wait of `X11EventWait` short, whichever thread the signal reaches.
/// Where the loop waits in SDL instead (any other video back end), `wake` is given: a thread of its own calls it for
/// each signal, out of the handler. To be called after SDL's initialisation, whose own handlers it replaces.
void catch_end_signals(void (*wake)() = nullptr);

/// Whether a signal asked the program to end since the last call.
bool take_end_signal();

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

    /// Waits until the X server has handled every request sent, so that an error about a window that just closed
    /// still reaches the program's handler: SDL gives Xlib's own back before it closes the display, and that one would
    /// end the program with exit().
    void settle() const;

private:
    explicit X11EventWait(_XDisplay* display) : display_(display) {}

    _XDisplay* display_;
};

} // namespace korvel::gui
