#pragma once

#include <SDL.h>

#include "base/result.h"
#include "gui/shell/native_window.h"

namespace korvel::gui {

/// A popup that reaches beyond its window, shown in a frameless window of its own on top of everything, as a desktop
/// shows its menus. What the pointer and the keyboard do in it goes to the window that owns it, in that one's points.
class PopupWindow {
public:
    /// `rect` is where the popup lies in its owner, in points.
    static Result<std::unique_ptr<PopupWindow>> create(NativeWindow& owner, Id layer, const Rect& rect, float zoom);
    PopupWindow(SDL_Window* handle, NativeWindow& owner, Id layer, float zoom);
    PopupWindow(const PopupWindow&) = delete;
    ~PopupWindow();

    SDL_Window* handle() const { return handle_; }
    NativeWindow& owner() const { return owner_; }
    Id layer() const { return layer_; }
    Rect rect() const { return rect_; }

    /// Follows the popup to where it lies now in its owner.
    void place(const Rect& rect);
    /// Passes an event that is meant for this window on to its owner.
    void forward(const SDL_Event& event) const;

private:
    SDL_Window* handle_;
    NativeWindow& owner_;
    Id layer_;
    float zoom_;
    Rect rect_;
    SDL_Rect placed_{}; ///< On the screen, in the desktop's units.
};

} // namespace korvel::gui
