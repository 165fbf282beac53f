#include "gui/shell/popup_window.h"

#include "base/numeric.h"

namespace korvel::gui {
namespace {

/// Where a rectangle of the owner's points lies on the screen, in the desktop's units.
SDL_Rect on_screen(const NativeWindow& owner, const Rect& rect, float zoom) {
    SDL_Point origin{};
    SDL_GetWindowPosition(owner.handle(), &origin.x, &origin.y);
    const Vec2 min = rect.min * zoom;
    const Vec2 size = rect.size() * zoom;
    return {origin.x + round_to<int>(min.x), origin.y + round_to<int>(min.y), std::max(round_to<int>(size.x), 1),
            std::max(round_to<int>(size.y), 1)};
}

} // namespace

Result<std::unique_ptr<PopupWindow>> PopupWindow::create(NativeWindow& owner, Id layer, const Rect& rect, float zoom) {
    const SDL_Rect placed = on_screen(owner, rect, zoom);
    // A popup menu is left alone by the window manager: no frame, no focus, no place in the task bar.
    const std::uint32_t flags =
        SDL_WINDOW_OPENGL | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR;
    SDL_Window* handle = SDL_CreateWindow("", placed.x, placed.y, placed.w, placed.h, flags);
    if (!handle)
        return fail("cannot open a popup: {}", SDL_GetError());
    auto popup = std::make_unique<PopupWindow>(handle, owner, layer, zoom);
    popup->rect_ = rect;
    popup->placed_ = placed;
    return popup;
}

PopupWindow::PopupWindow(SDL_Window* handle, NativeWindow& owner, Id layer, float zoom)
    : handle_(handle), owner_(owner), layer_(layer), zoom_(zoom) {}

PopupWindow::~PopupWindow() {
    SDL_DestroyWindow(handle_);
}

void PopupWindow::place(const Rect& rect) {
    rect_ = rect;
    // The owner may have moved, too.
    const SDL_Rect placed = on_screen(owner_, rect, zoom_);
    if (placed.w != placed_.w || placed.h != placed_.h)
        SDL_SetWindowSize(handle_, placed.w, placed.h);
    if (placed.x != placed_.x || placed.y != placed_.y)
        SDL_SetWindowPosition(handle_, placed.x, placed.y);
    placed_ = placed;
}

void PopupWindow::forward(const SDL_Event& event) const {
    const SDL_Point offset{round_to<int>(rect_.min.x * zoom_), round_to<int>(rect_.min.y * zoom_)};
    SDL_Event moved = event;
    switch (event.type) {
    case SDL_MOUSEMOTION:
        moved.motion.x += offset.x;
        moved.motion.y += offset.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        moved.button.x += offset.x;
        moved.button.y += offset.y;
        break;
    case SDL_WINDOWEVENT:
        // Only the pointer's leaving concerns the owner; the rest is about this window.
        if (event.window.event == SDL_WINDOWEVENT_LEAVE)
            owner_.window().events.push(event::PointerLeft{});
        return;
    }
    owner_.receive(moved);
}

} // namespace korvel::gui
