#include "gui/shell/native_window.h"

#include <utility>

#include "base/log.h"
#include "base/numeric.h"
#include "gui/shell/straight_surface.h"
#include "gui/shell/x11.h"

namespace korvel::gui {
namespace {

constexpr float largest_side = 16384;
/// How far above the middle of the main window a dialog starts.
constexpr float dialog_rise = 250;

bool places_windows() {
    return std::string_view(SDL_GetCurrentVideoDriver()) != "wayland";
}

Modifiers modifiers_of(unsigned held) {
    return {(held & KMOD_CTRL) != 0, (held & KMOD_SHIFT) != 0, (held & KMOD_LALT) != 0};
}

Key key_of(const SDL_Keysym& key) {
    constexpr std::pair<SDL_Keycode, Key> named[] = {
        {SDLK_RETURN, Key::Enter},  {SDLK_KP_ENTER, Key::Enter},      {SDLK_ESCAPE, Key::Escape},
        {SDLK_TAB, Key::Tab},       {SDLK_BACKSPACE, Key::Backspace}, {SDLK_DELETE, Key::Delete},
        {SDLK_LEFT, Key::Left},     {SDLK_RIGHT, Key::Right},         {SDLK_UP, Key::Up},
        {SDLK_DOWN, Key::Down},     {SDLK_HOME, Key::Home},           {SDLK_END, Key::End},
        {SDLK_PAGEUP, Key::PageUp}, {SDLK_PAGEDOWN, Key::PageDown},   {SDLK_F1, Key::F1},
        {SDLK_SPACE, Key::Space},   {SDLK_PLUS, Key::Plus},           {SDLK_EQUALS, Key::Plus},
        {SDLK_KP_PLUS, Key::Plus},  {SDLK_MINUS, Key::Minus},         {SDLK_KP_MINUS, Key::Minus},
        {SDLK_COMMA, Key::Comma},   {SDLK_PERIOD, Key::Period},       {SDLK_KP_0, Key::Digit0}};
    // The digits go by their place, since some layouts have them shifted.
    if (key.scancode >= SDL_SCANCODE_1 && key.scancode <= SDL_SCANCODE_0)
        return Key('0' + (key.scancode - SDL_SCANCODE_1 + 1) % 10);
    if (key.sym >= SDLK_KP_1 && key.sym <= SDLK_KP_9)
        return Key('1' + key.sym - SDLK_KP_1);
    if (key.sym >= SDLK_a && key.sym <= SDLK_z)
        return Key('A' + key.sym - SDLK_a);
    const auto* found = std::ranges::find(named, key.sym, &std::pair<SDL_Keycode, Key>::first);
    return found == std::end(named) ? Key::None : found->second;
}

/// Whether holding a key repeats it: not one that confirms, closes or switches something.
bool repeats(const KeyPress& press) {
    if (press.key >= Key::Tab && press.key <= Key::PageDown)
        return true;
    return press.key == Key::Plus || press.key == Key::Minus ||
           (press.modifiers.ctrl && (press.key == Key::Z || press.key == Key::V));
}

std::optional<MouseButton> button_of(unsigned button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return MouseButton::Primary;
    case SDL_BUTTON_RIGHT: return MouseButton::Secondary;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    default: return std::nullopt;
    }
}

/// Where a window opens, in the desktop's units: as it asks, but with its title bar on a display.
SDL_Point opening_position(const Window& window, const NativeWindow* main, float zoom) {
    std::optional<Vec2> wanted = window.options.position;
    if (const WindowInfo* parent = main ? &main->window().info : nullptr; !wanted && parent && parent->position) {
        const Vec2 half = window.info.size / 2;
        wanted = *parent->position + parent->size / 2 - Vec2{half.x, window.options.centered ? dialog_rise : half.y};
    }
    if (!wanted || !std::isfinite(wanted->x + wanted->y))
        return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED};
    const Rect rect = Rect::from_size(*wanted * zoom, window.info.size * zoom);
    const SDL_Point middle{saturate_cast<short>(rect.center().x), saturate_cast<short>(rect.center().y)};
    SDL_Rect display{};
    if (SDL_GetDisplayUsableBounds(std::max(SDL_GetPointDisplayIndex(&middle), 0), &display) != 0)
        return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED};
    // The window manager puts its frame where the window asks to be, so the title bar comes on top of the contents.
    const Vec2 framed = rect.size() + Vec2{frame_width, title_bar_height} * zoom;
    const Vec2 corner{float(display.x), float(display.y)};
    const Vec2 placed = Rect{corner, corner + Vec2{float(display.w), float(display.h)} - framed}.clamp(rect.min);
    return {int(placed.x), int(placed.y)};
}

/// The usable part of the display that a window is on, in the window's points from the corner of its contents.
std::optional<Rect> screen_around(SDL_Window* handle, SDL_Point contents, float zoom) {
    SDL_Rect display{};
    if (SDL_GetDisplayUsableBounds(std::max(SDL_GetWindowDisplayIndex(handle), 0), &display) != 0)
        return std::nullopt;
    const Vec2 corner{float(display.x - contents.x), float(display.y - contents.y)};
    return Rect::from_size(corner / zoom, Vec2{float(display.w), float(display.h)} / zoom);
}

} // namespace

std::uint32_t addressee(const SDL_Event& event) {
    switch (event.type) {
    case SDL_WINDOWEVENT: return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return event.key.windowID;
    case SDL_TEXTINPUT: return event.text.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID;
    case SDL_MOUSEWHEEL: return event.wheel.windowID;
    case SDL_DROPFILE: return event.drop.windowID;
    default: return 0;
    }
}

Result<std::unique_ptr<NativeWindow>> NativeWindow::create(Window& window, float zoom, const NativeWindow* main,
                                                           const Texture& icon, bool maximized) {
    const WindowOptions& options = window.options;
    const std::uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI |
                                (options.resizable ? SDL_WINDOW_RESIZABLE : 0) |
                                (options.always_on_top ? SDL_WINDOW_ALWAYS_ON_TOP : 0);
    const SDL_Point position = opening_position(window, main, zoom);
    const Vec2 size = Rect{{1, 1}, {largest_side, largest_side}}.clamp(window.info.size * zoom);
    SDL_Window* handle = SDL_CreateWindow(options.title.c_str(), position.x, position.y, round_to<int>(size.x),
                                          round_to<int>(size.y), flags);
    if (!handle)
        return fail("cannot open a window: {}", SDL_GetError());
    name_x11_window(handle, options.title);
    note_open_x11_window(handle);
    if (icon)
        SDL_SetWindowIcon(handle, straight_surface(*icon).get());
    // Wayland keeps nothing on top but a window above its parent.
    if (main && options.always_on_top)
        SDL_SetWindowModalFor(handle, main->handle());
    // A dialog belongs to the window that the user was working in, and stays above it.
    else if (SDL_Window* working = SDL_GetKeyboardFocus(); main && options.centered && working)
        SDL_SetWindowModalFor(handle, working);
    auto native = std::make_unique<NativeWindow>(handle, window, zoom);
    native->maximize_ = maximized;
    return native;
}

NativeWindow::NativeWindow(SDL_Window* handle, Window& window, float zoom)
    : handle_(handle), window_(window), zoom_(zoom), applied_(window.options), size_(window.info.size) {
    read_state();
}

NativeWindow::~NativeWindow() {
    note_closing_x11_window(handle_);
    SDL_DestroyWindow(handle_);
}

SDL_Point NativeWindow::units(Vec2 points) const {
    const Vec2 limited = Rect{{1, 1}, {largest_side, largest_side}}.clamp(points * zoom_);
    return {round_to<int>(limited.x), round_to<int>(limited.y)};
}

Vec2 NativeWindow::size_px() const {
    SDL_Point size{};
    SDL_GL_GetDrawableSize(handle_, &size.x, &size.y);
    return {float(size.x), float(size.y)};
}

void NativeWindow::read_state() {
    WindowInfo& info = window_.info;
    SDL_Point point{};
    SDL_GetWindowSize(handle_, &point.x, &point.y);
    info.size = size_ = Vec2{float(point.x), float(point.y)} / zoom_;
    info.pixels_per_point = zoom_ * size_px().x / float(std::max(point.x, 1));
    SDL_GetWindowPosition(handle_, &point.x, &point.y);
    SDL_Point border{};
    SDL_GetWindowBordersSize(handle_, &border.y, &border.x, nullptr, nullptr);
    if (places_windows()) {
        info.position = Vec2{float(point.x - border.x), float(point.y - border.y)} / zoom_;
        window_.screen = screen_around(handle_, point, zoom_);
    }
    const std::uint32_t flags = SDL_GetWindowFlags(handle_);
    info.focused = flags & SDL_WINDOW_INPUT_FOCUS;
    // Frames are not drawn while the window is minimised: the log keeps when that was.
    if (const bool minimized = flags & SDL_WINDOW_MINIMIZED; minimized != info.minimized) {
        log::info("[Shell] The window \"{}\" is {}", applied_.title, minimized ? "minimised" : "shown again");
        info.minimized = minimized;
    }
    info.maximized = flags & SDL_WINDOW_MAXIMIZED;
}

bool make_current(SDL_Window* handle, SDL_GLContext gl, std::string_view title, bool popup, bool& undrawn) {
    const bool made = SDL_GL_MakeCurrent(handle, gl) == 0;
    // A failed attempt leaves the context current nowhere, while SDL goes on taking it for current on the window that
    // last had it, and would skip the next attempt on that one: that window would be drawn without a context and
    // swapped without one, which the X server refuses. Letting the context go brings SDL back to the truth.
    if (!made)
        SDL_GL_MakeCurrent(nullptr, nullptr);
    const std::string_view what = popup ? "A popup of the window" : "The window";
    if (!made && !std::exchange(undrawn, true))
        log::warn("[Shell] {} \"{}\" cannot be drawn: {}", what, title, SDL_GetError());
    else if (made && std::exchange(undrawn, false))
        log::info("[Shell] {} \"{}\" is drawn again", what, title);
    return made;
}

void show_drawn(SDL_Window* handle) {
    if (SDL_GL_GetCurrentWindow() == handle && x11_drawable_current(handle))
        SDL_GL_SwapWindow(handle);
}

bool NativeWindow::make_current(SDL_GLContext gl) {
    return gui::make_current(handle_, gl, applied_.title, false, undrawn_);
}

void NativeWindow::receive(const SDL_WindowEvent& event) {
    read_state();
    // Keys and clicks that came before still reach the window, which may be slower than the user.
    if (event.event == SDL_WINDOWEVENT_CLOSE)
        window_.events.push(event::CloseRequested{});
    if (event.event == SDL_WINDOWEVENT_LEAVE)
        window_.events.push(event::PointerLeft{});
    if (event.event != SDL_WINDOWEVENT_FOCUS_LOST)
        return;
    // A desktop closes the menus of a window that the user leaves for another.
    window_.popups.close(0);
    // What is let go elsewhere is never reported here.
    window_.events.push(Modifiers{});
    for (const MouseButton button : {MouseButton::Primary, MouseButton::Secondary, MouseButton::Middle})
        if (window_.input.button(button).down)
            window_.events.push(event::Button{button, false});
}

void NativeWindow::receive(const SDL_KeyboardEvent& event) {
    const KeyPress press{key_of(event.keysym), modifiers_of(event.keysym.mod)};
    window_.events.push(press.modifiers);
    if (press.key != Key::None && event.type == SDL_KEYDOWN && (!event.repeat || repeats(press)))
        window_.events.push(press);
}

void NativeWindow::receive_pointer(int x, int y) {
    window_.events.push(event::PointerMoved{Vec2{float(x) + 0.5f, float(y) + 0.5f} / zoom_});
}

void NativeWindow::receive(const SDL_Event& event) {
    InputQueue& events = window_.events;
    switch (event.type) {
    case SDL_WINDOWEVENT: return receive(event.window);
    case SDL_MOUSEMOTION: return receive_pointer(event.motion.x, event.motion.y);
    case SDL_MOUSEWHEEL: return events.push(event::Wheel{{-event.wheel.preciseX, event.wheel.preciseY}});
    case SDL_TEXTINPUT: return events.push(KeyPress{.text = event.text.text});
    case SDL_DROPFILE: return events.push(event::FileDropped{event.drop.file});
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        receive_pointer(event.button.x, event.button.y);
        if (const auto button = button_of(event.button.button))
            events.push(event::Button{*button, event.type == SDL_MOUSEBUTTONDOWN, event.button.clicks});
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return receive(event.key);
    }
}

void NativeWindow::apply_size(Vec2 least_size) {
    const WindowOptions& options = window_.options;
    const std::optional<SDL_Rect> room = room_on_screen();
    // A window larger than the usable part of its display could not be seen whole: it is kept within it.
    const auto fitted = [&](SDL_Point size) {
        return room ? SDL_Point{std::min(size.x, room->w), std::min(size.y, room->h)} : size;
    };
    if (options.resizable &&
        (!shown_ || least_size != least_size_ || options.max_size != applied_.max_size || !applied_.resizable)) {
        least_size_ = least_size;
        // SDL wants the largest size to exceed the smallest on both axes.
        const SDL_Point least = fitted(units(least_size));
        const SDL_Point raw_most = units(options.max_size);
        const SDL_Point most{std::max(raw_most.x, least.x + 1), std::max(raw_most.y, least.y + 1)};
        // Each limit is refused while it crosses the other one that is still in force.
        SDL_Point old_least{};
        SDL_GetWindowMinimumSize(handle_, &old_least.x, &old_least.y);
        if (most.x < old_least.x || most.y < old_least.y) {
            SDL_SetWindowMinimumSize(handle_, least.x, least.y);
            SDL_SetWindowMaximumSize(handle_, most.x, most.y);
        } else {
            SDL_SetWindowMaximumSize(handle_, most.x, most.y);
            SDL_SetWindowMinimumSize(handle_, least.x, least.y);
        }
    }
    if (window_.info.size != size_) {
        const bool grew = shown_ && (window_.info.size.x > size_.x || window_.info.size.y > size_.y);
        const SDL_Point size = grew ? fitted(units(window_.info.size)) : units(window_.info.size);
        SDL_SetWindowSize(handle_, size.x, size.y);
        if (grew && room)
            keep_on_screen(*room, size);
    }
    size_ = window_.info.size;
}

std::optional<SDL_Rect> NativeWindow::room_on_screen() const {
    SDL_Rect display{};
    if (!places_windows() || SDL_GetDisplayUsableBounds(std::max(SDL_GetWindowDisplayIndex(handle_), 0), &display) != 0)
        return std::nullopt;
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(handle_, &top, &left, &bottom, &right);
    return SDL_Rect{display.x + left, display.y + top, std::max(display.w - left - right, 1),
                    std::max(display.h - top - bottom, 1)};
}

void NativeWindow::keep_on_screen(const SDL_Rect& room, SDL_Point size) {
    SDL_Point contents{};
    SDL_GetWindowPosition(handle_, &contents.x, &contents.y);
    const SDL_Point placed{std::max(room.x, std::min(contents.x, room.x + room.w - size.x)),
                           std::max(room.y, std::min(contents.y, room.y + room.h - size.y))};
    if (placed.x != contents.x || placed.y != contents.y)
        SDL_SetWindowPosition(handle_, placed.x, placed.y);
}

void NativeWindow::apply_changes(Vec2 least_size) {
    const WindowOptions& options = window_.options;
    if (options.title != applied_.title) {
        SDL_SetWindowTitle(handle_, options.title.c_str());
        name_x11_window(handle_, options.title);
    }
    if (options.resizable != applied_.resizable)
        SDL_SetWindowResizable(handle_, SDL_bool(options.resizable));
    if (options.always_on_top != applied_.always_on_top)
        SDL_SetWindowAlwaysOnTop(handle_, SDL_bool(options.always_on_top));
    apply_size(least_size);
    applied_ = options;
    if (!std::exchange(shown_, true)) {
        SDL_ShowWindow(handle_);
        if (maximize_)
            SDL_MaximizeWindow(handle_);
    }
    if (std::exchange(window_.focus_requested, false)) {
        if (window_.info.minimized)
            SDL_RestoreWindow(handle_);
        SDL_RaiseWindow(handle_);
    }
}

} // namespace korvel::gui
