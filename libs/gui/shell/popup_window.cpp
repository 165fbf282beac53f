#include "gui/shell/popup_window.h"

#include <cmath>
#include <vector>

#include "base/numeric.h"
#include "gui/shell/x11.h"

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

/// A part of the area in the window's own units.
SDL_Rect in_window(const Rect& part, const Rect& bounds, float zoom) {
    const Vec2 min = (part.min - bounds.min) * zoom;
    const Vec2 max = (part.max - bounds.min) * zoom;
    const int left = round_to<int>(min.x);
    const int top = round_to<int>(min.y);
    return {left, top, round_to<int>(max.x) - left, round_to<int>(max.y) - top};
}

} // namespace

PopupArea popup_area(const Rect& popup, Vec2 owner_size, float shadow_reach, bool over_desktop) {
    if (shadow_reach > 0 && over_desktop)
        return {popup.expanded(shadow_reach), popup, {}};
    const Rect over_owner = popup.expanded(shadow_reach).intersection({{}, owner_size});
    if (shadow_reach <= 0 || over_owner.empty())
        return {popup, popup, {}};
    return {popup.united(over_owner), popup, over_owner};
}

float shadow_reach(const ThemeShadow& shadow) {
    if (shadow.color.a == 0)
        return 0;
    // The blur spreads half its width on each side of the offset caster; one more point for the smoothed edge.
    return std::ceil(shadow.spread + shadow.blur / 2 + std::max(std::abs(shadow.offset.x), std::abs(shadow.offset.y))) +
           1;
}

Result<std::unique_ptr<PopupWindow>> PopupWindow::create(NativeWindow& owner, Id layer, const Rect& popup, float zoom,
                                                         float shadow_reach, bool copy_desktop) {
    // A popup menu is left alone by the window manager: no frame, no focus, no place in the task bar.
    const std::uint32_t flags =
        SDL_WINDOW_OPENGL | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_HIDDEN;
    SDL_Window* handle = SDL_CreateWindow("", 0, 0, 1, 1, flags);
    if (!handle)
        return fail("cannot open a popup: {}", SDL_GetError());
    note_open_x11_window(handle);
    auto window = std::make_unique<PopupWindow>(handle, owner, layer, zoom, shadow_reach);
    if (copy_desktop)
        window->copy_desktop(popup);
    window->place(popup);
    SDL_ShowWindow(handle);
    return window;
}

PopupWindow::PopupWindow(SDL_Window* handle, NativeWindow& owner, Id layer, float zoom, float shadow_reach)
    : handle_(handle), owner_(owner), layer_(layer), zoom_(zoom), shadow_reach_(shadow_reach) {}

PopupWindow::~PopupWindow() {
    note_closing_x11_window(handle_);
    SDL_DestroyWindow(handle_);
}

void PopupWindow::copy_desktop(const Rect& popup) {
    if (shadow_reach_ <= 0)
        return;
    const Rect bounds = popup_area(popup, owner_.window().info.size, shadow_reach_, true).bounds;
    const SDL_Rect placed = on_screen(owner_, bounds, zoom_);
    std::optional<Image> pixels = x11_screen_pixels(owner_.handle(), placed);
    if (!pixels)
        return;
    pixels->smooth = false;
    auto texture = std::make_shared<const Image>(std::move(*pixels));
    desktop_.shapes = {{bounds, ImageShape{bounds, std::move(texture), {{0, 0}, {1, 1}}, white}}};
    desktop_copy_ = placed;
}

void PopupWindow::place(const Rect& popup) {
    const PopupArea before = area_;
    area_ = popup_area(popup, owner_.window().info.size, shadow_reach_, desktop_copy_.has_value());
    // The owner may have moved, too.
    const SDL_Rect placed = on_screen(owner_, area_.bounds, zoom_);
    if (desktop_copy_ && !SDL_RectEquals(&placed, &*desktop_copy_)) {
        // What lies under the window now cannot be copied while it is there.
        desktop_copy_.reset();
        return place(popup);
    }
    if (placed.w != placed_.w || placed.h != placed_.h)
        SDL_SetWindowSize(handle_, placed.w, placed.h);
    if (placed.x != placed_.x || placed.y != placed_.y)
        SDL_SetWindowPosition(handle_, placed.x, placed.y);
    placed_ = placed;
    const auto relative = [](const PopupArea& area) {
        return std::pair{area.popup.translated(-area.bounds.min), area.over_owner.translated(-area.bounds.min)};
    };
    if (shaped_ ? relative(before) != relative(area_) : !area_.over_owner.empty())
        shape();
}

void PopupWindow::shape() {
    shaped_ = true;
    std::vector parts{in_window(desktop_copy_ ? area_.bounds : area_.popup, area_.bounds, zoom_)};
    if (!area_.over_owner.empty())
        parts.push_back(in_window(area_.over_owner, area_.bounds, zoom_));
    if (shape_x11_window(handle_, parts))
        return;
    // Uncut, the corners beside the popup would hide the desktop: it goes without its shadow.
    shadow_reach_ = 0;
    place(area_.popup);
}

void PopupWindow::forward(const SDL_Event& event) const {
    const SDL_Point offset{round_to<int>(area_.bounds.min.x * zoom_), round_to<int>(area_.bounds.min.y * zoom_)};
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
