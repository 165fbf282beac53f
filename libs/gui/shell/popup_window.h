#pragma once

#include <SDL.h>

#include "base/result.h"
#include "gui/shell/native_window.h"
#include "gui/theme.h"

namespace korvel::gui {

/// What the window of a popup covers, in its owner's points: the popup and its shadow. A window shows nothing through
/// it, so the shadow falls on copies: of what the owner shows, and of the desktop where one was taken. Without that
/// one, the window is cut down to the popup and the part of its shadow that falls on the owner.
struct PopupArea {
    Rect bounds;
    Rect popup;
    Rect over_owner; ///< Where the window is cut down: empty when it is not, or when only the popup lies in it.
};

/// The area of a popup at `popup` in an owner of `owner_size`, for a shadow that reaches `shadow_reach` beyond it,
/// with or without a copy of the desktop under it.
PopupArea popup_area(const Rect& popup, Vec2 owner_size, float shadow_reach, bool over_desktop);

/// How far beyond its caster a shadow falls, in points.
float shadow_reach(const ThemeShadow& shadow);

/// A popup that reaches beyond its window, shown in a frameless window of its own on top of everything, as a desktop
/// shows its menus. What the pointer and the keyboard do in it goes to the window that owns it, in that one's points.
class PopupWindow {
public:
    /// `popup` is where the popup lies in its owner, in points. Its shadow falls beyond the owner where the desktop
    /// under it can be copied.
    static Result<std::unique_ptr<PopupWindow>> create(NativeWindow& owner, Id layer, const Rect& popup, float zoom,
                                                       float shadow_reach, bool copy_desktop);
    PopupWindow(SDL_Window* handle, NativeWindow& owner, Id layer, float zoom, float shadow_reach);
    PopupWindow(const PopupWindow&) = delete;
    ~PopupWindow();

    SDL_Window* handle() const { return handle_; }
    NativeWindow& owner() const { return owner_; }
    Id layer() const { return layer_; }
    /// What the window covers in its owner.
    Rect rect() const { return area_.bounds; }
    /// What the desktop showed under the window when it opened, if it was copied and the window has not moved since.
    const ShapeList* desktop() const { return desktop_copy_ ? &desktop_ : nullptr; }

    /// Follows the popup to where it lies now in its owner.
    void place(const Rect& popup);
    /// Passes an event that is meant for this window on to its owner.
    void forward(const SDL_Event& event) const;
    /// Makes `gl` current on this window to draw it, as `NativeWindow::make_current` does.
    bool make_current(SDL_GLContext gl) { return gui::make_current(handle_, gl, owner_.title(), true, undrawn_); }

private:
    /// Takes a copy of what the desktop shows where the window will open.
    void copy_desktop(const Rect& popup);
    /// Cuts the window down to the popup, or to it and its shadow over a copy of the desktop, and the part around it
    /// that lies over the owner.
    void shape();

    SDL_Window* handle_;
    NativeWindow& owner_;
    Id layer_;
    float zoom_;
    float shadow_reach_; ///< 0 where the desktop cannot shape windows.
    PopupArea area_;
    SDL_Rect placed_{}; ///< On the screen, in the desktop's units.
    bool shaped_ = false;
    bool undrawn_ = false; ///< Whether the last frame could not be drawn in it.
    ShapeList desktop_;
    std::optional<SDL_Rect> desktop_copy_; ///< Where the copy of the desktop was taken.
};

} // namespace korvel::gui
