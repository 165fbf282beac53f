#pragma once

#include <SDL.h>

#include <optional>
#include <string_view>

#include "base/result.h"
#include "gui/core/context.h"

namespace korvel::gui {

/// What a window needs of the desktop's height besides its contents, in points: the window manager's title bar.
constexpr float title_bar_height = 48;
/// The same of its width: the window manager's borders on both sides.
constexpr float frame_width = 8;

/// The desktop's counterpart of a `Window`: keeps the two alike, and passes the events on.
class NativeWindow {
public:
    /// Creates it hidden. `zoom` is the number of the desktop's units in a point.
    static Result<std::unique_ptr<NativeWindow>> create(Window& window, float zoom, const NativeWindow* main,
                                                        const Texture& icon, bool maximized = false);
    NativeWindow(SDL_Window* handle, Window& window, float zoom);
    NativeWindow(const NativeWindow&) = delete;
    ~NativeWindow();

    SDL_Window* handle() const { return handle_; }
    Window& window() const { return window_; }
    const std::string& title() const { return applied_.title; }
    Vec2 size_px() const;

    /// Takes an event that is meant for this window.
    void receive(const SDL_Event& event);
    /// Asks the window to close as its user would, for another program destroyed it on the desktop. A window that
    /// stays open after that frame needs another on the desktop.
    void lose() {
        lost_ = true;
        window_.close_requested = true;
    }
    bool lost() const { return lost_; }
    /// Makes `gl` current on this window to draw it. A failure leaves the window showing an older frame: the log says
    /// so once, and again when the window is drawn once more.
    bool make_current(SDL_GLContext gl);
    /// Tells the desktop what the last frame changed, and shows the window if it is new. `least_size` is the smallest
    /// that the desktop may make the window, which the context has already fitted to the room on the screen.
    void apply_changes(Vec2 least_size);

private:
    void receive(const SDL_WindowEvent& event);
    void receive(const SDL_KeyboardEvent& event);
    void receive_pointer(int x, int y);
    void read_state();
    void apply_size(Vec2 least_size);
    /// Where the window's contents can lie on the usable part of its display, its frame around them; nothing where
    /// the desktop alone places windows.
    std::optional<SDL_Rect> room_on_screen() const;
    /// Moves a window that grew, so that all of it stays within that room.
    void keep_on_screen(const SDL_Rect& room, SDL_Point size);
    SDL_Point units(Vec2 points) const;

    SDL_Window* handle_;
    Window& window_;
    float zoom_;
    WindowOptions applied_;
    Vec2 least_size_; ///< As last told to the desktop.
    Vec2 size_;       ///< As last told to or by the desktop.
    bool shown_ = false;
    bool maximize_ = false; ///< When it is first shown.
    bool undrawn_ = false;  ///< Whether the last frame could not be drawn in it.
    bool lost_ = false;     ///< Whether another program destroyed it, and it was asked to close.
};

/// Makes `gl` current on `handle`, the window titled `title` or, for `popup`, a popup of it. A failure leaves that
/// window showing an older frame: the log says so once, and again when it is drawn once more; `undrawn` keeps whether
/// the last one failed.
bool make_current(SDL_Window* handle, SDL_GLContext gl, std::string_view title, bool popup, bool& undrawn);

/// Shows what was drawn in `handle`, when the context is current on it: a swap of any other drawable is refused by
/// the X server, with an error that would end the program.
void show_drawn(SDL_Window* handle);

/// The id of the SDL window that an event is meant for, or 0.
std::uint32_t addressee(const SDL_Event& event);

} // namespace korvel::gui
