#include "gui/shell/x11.h"

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <GL/glx.h>
#include <SDL_syswm.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include "base/format.h"
#include "base/log.h"
#include "gui/shell/x11_errors.h"

namespace korvel::gui {
namespace {

std::mutex& failure_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& first_failure() {
    static std::optional<std::string> failure;
    return failure;
}

std::function<void()>& last_words() {
    static std::function<void()> save;
    return save;
}

ClosedWindows& closed_windows() {
    static ClosedWindows closed;
    return closed;
}

OpenWindows& open_windows() {
    static OpenWindows open;
    return open;
}

std::uint64_t x11_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 ? info.info.x11.window : None;
}

/// Keeps the first failure of the display, from which the loop ends, and has the loop hear of it now.
void keep_failure(std::string failure) {
    {
        const std::scoped_lock lock(failure_mutex());
        if (!first_failure())
            first_failure() = std::move(failure);
    }
    X11EventWait::wake();
}

int handle_x_error(Display* display, XErrorEvent* error) {
    std::array<char, 256> text{};
    XGetErrorText(display, error->error_code, text.data(), int(text.size()));
    // A window that another program destroyed is closed at the next frame, as if the user had closed it.
    if (tells_of_a_gone_window(error->error_code) && open_windows().lose(error->resourceid)) {
        log::warn("[Shell] Another program destroyed a window of Korvel's, which closes: {} (request {}, window {:x})",
                  text.data(), int(error->request_code), error->resourceid);
        X11EventWait::wake();
        return 0;
    }
    if (survives_x_error(error->error_code, error->request_code, error->resourceid, closed_windows())) {
        log::warn("[Shell] The X server no longer knew a window that was just closed, or that was asked about: {} "
                  "(request {}, window {:x})",
                  text.data(), int(error->request_code), error->resourceid);
        return 0;
    }
    const std::string failure = sformat("{} (request {}.{}, resource {:x})", text.data(), int(error->request_code),
                                        int(error->minor_code), error->resourceid);
    log::error("[Shell] X error, the program ends: {}", failure);
    // Not through SDL's handler, which hands over to Xlib's: that one ends the program with exit(), whose destructors
    // of static objects then run under the workers that still use them, and loses the work. SDL's would only give a
    // display back the mode that a full-screen window changed, and Korvel changes none. The loop ends instead, and
    // what comes after the first error is only logged.
    keep_failure(failure);
    return 0;
}

int handle_lost_connection(Display* display) {
    log::error("[Shell] X error, the program ends: the connection to the display {} is lost", DisplayString(display));
    // Xlib can do nothing more on the display, not even finish the call that it is in, and would end the program with
    // exit(). The work is saved here instead, as at the end, and the program ends at once, as no destructor of static
    // objects may run under the threads that still work.
    if (const std::function<void()>& save = last_words())
        save();
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

Display* x11_display(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    return info.info.x11.display;
}

/// The line that cuts a wait short, open as long as the program, so that a late call still reaches it.
int wake_line() {
    static const int line = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return line;
}

/// A setting of the desktop, from an environment variable or else the X resources; empty when neither has it.
std::string setting(const char* variable, const char* program, const char* resource) {
    if (const char* value = variable ? std::getenv(variable) : nullptr)
        return value;
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    const char* value = display ? XGetDefault(display.get(), program, resource) : nullptr;
    return value ? value : "";
}

} // namespace

void install_x11_error_handler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        XSetErrorHandler(handle_x_error);
        XSetIOErrorHandler(handle_lost_connection);
    });
}

void on_lost_x11_connection(std::function<void()> save) {
    last_words() = std::move(save);
}

std::optional<std::string> x11_failure() {
    const std::scoped_lock lock(failure_mutex());
    return first_failure();
}

bool x11_drawable_current(SDL_Window* window) {
    const std::uint64_t id = x11_window(window);
    return id == None || glXGetCurrentDrawable() == id;
}

void note_open_x11_window(SDL_Window* window) {
    if (const std::uint64_t id = x11_window(window); id != None)
        open_windows().add(id);
}

void note_closing_x11_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    const Window id = info.info.x11.window;
    // SDL hides a window before it destroys it, and waits for the server to tell that it is unmapped: of a window
    // already destroyed, the server never tells, so the notice is put at the head of the queue for SDL to find.
    if (open_windows().lost(id)) {
        XEvent unmapped{};
        unmapped.xunmap = {.type = UnmapNotify, .display = info.info.x11.display, .event = id, .window = id};
        XPutBackEvent(info.info.x11.display, &unmapped);
    }
    closed_windows().add(id);
    open_windows().remove(id);
}

bool note_x11_event(const SDL_SysWMmsg& message) {
    if (message.subsystem != SDL_SYSWM_X11 || message.msg.x11.event.type != DestroyNotify)
        return false;
    const std::uint64_t window = message.msg.x11.event.xdestroywindow.window;
    if (closed_windows().contains(window) || !open_windows().lose(window))
        return false;
    log::warn("[Shell] Another program destroyed a window of Korvel's, which closes (window {:x})", window);
    return true;
}

bool x11_window_lost(SDL_Window* window) {
    const std::uint64_t id = x11_window(window);
    return id != None && open_windows().lost(id);
}

std::optional<X11EventWait> X11EventWait::open(SDL_Window* window) {
    Display* display = x11_display(window);
    if (!display || wake_line() < 0)
        return std::nullopt;
    return X11EventWait(display);
}

bool X11EventWait::wait(int timeout_ms) const {
    XFlush(display_);
    if (XEventsQueued(display_, QueuedAlready) > 0)
        return false;
    std::array<pollfd, 2> sources{{{ConnectionNumber(display_), POLLIN, 0}, {wake_line(), POLLIN, 0}}};
    // A signal cuts it short too, and SDL turns a request to end into an event when its queue is next filled.
    if (poll(sources.data(), sources.size(), timeout_ms) <= 0 || !(sources[1].revents & POLLIN))
        return false;
    std::uint64_t calls = 0;
    return read(wake_line(), &calls, sizeof calls) == sizeof calls;
}

void X11EventWait::settle() const {
    XSync(display_, False);
}

namespace {

std::atomic<bool> end_signalled{false};

void note_end_signal(int) {
    const int saved_errno = errno;
    end_signalled.store(true);
    X11EventWait::wake(); // A write to the wake line, which a signal handler may make.
    errno = saved_errno;
}

} // namespace

void catch_end_signals(void (*wake)()) {
    static std::once_flag caught;
    std::call_once(caught, [wake] {
        wake_line(); // Opened now, and not in the handler.
        if (wake && wake_line() >= 0) {
            // Nothing but a signal writes the line when the loop does not wait on it: each write becomes a wake.
            std::thread([wake] {
                for (;;) {
                    pollfd line{wake_line(), POLLIN, 0};
                    std::uint64_t calls = 0;
                    if (poll(&line, 1, -1) > 0 && read(wake_line(), &calls, sizeof calls) == sizeof calls)
                        wake();
                }
            }).detach();
        }
        struct sigaction action {};
        action.sa_handler = note_end_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGTERM, SIGHUP, SIGINT})
            sigaction(signal, &action, nullptr);
    });
}

bool take_end_signal() {
    return end_signalled.exchange(false);
}

void X11EventWait::wake() {
    const std::uint64_t call = 1;
    // The line is full only when a wake is already waiting to be read.
    [[maybe_unused]] const auto written = write(wake_line(), &call, sizeof call);
}

float x11_scale() {
    constexpr float unscaled_dpi = 96;
    const char* forced = std::getenv("GDK_SCALE");
    const float scale = forced ? parse_float(forced).value_or(1)
                               : parse_float(setting(nullptr, "Xft", "dpi")).value_or(0) / unscaled_dpi;
    return scale > 1 ? std::min(scale, 4.0f) : 1;
}

std::optional<CursorImage> themed_cursor(const char* name, float zoom) {
    constexpr float usual_size = 24;
    const std::string theme = setting("XCURSOR_THEME", "Xcursor", "theme");
    const int size = parse_integer<int>(setting("XCURSOR_SIZE", "Xcursor", "size")).value_or(int(usual_size * zoom));
    const std::unique_ptr<XcursorImage, void (*)(XcursorImage*)> found(
        XcursorLibraryLoadImage(name, theme.empty() ? nullptr : theme.c_str(), size), XcursorImageDestroy);
    if (!found)
        return std::nullopt;
    CursorImage cursor{{.width = int(found->width), .height = int(found->height)}, int(found->xhot), int(found->yhot)};
    for (const XcursorPixel argb : std::span(found->pixels, found->width * found->height))
        cursor.image.pixels.push_back(
            {std::uint8_t(argb >> 16), std::uint8_t(argb >> 8), std::uint8_t(argb), std::uint8_t(argb >> 24)});
    return cursor;
}

std::optional<Image> x11_screen_pixels(SDL_Window* window, const SDL_Rect& area) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    Display* display = info.info.x11.display;
    const ::Window root = DefaultRootWindow(display);
    XWindowAttributes screen{};
    // Asking for pixels beyond the screen is an error, which by default ends the program.
    if (!XGetWindowAttributes(display, root, &screen) || area.w <= 0 || area.h <= 0 || area.x < 0 || area.y < 0 ||
        area.x + area.w > screen.width || area.y + area.h > screen.height)
        return std::nullopt;
    const std::unique_ptr<XImage, void (*)(XImage*)> grabbed(
        XGetImage(display, root, area.x, area.y, static_cast<unsigned>(area.w), static_cast<unsigned>(area.h),
                  AllPlanes, ZPixmap),
        [](XImage* image) { XDestroyImage(image); });
    if (!grabbed || grabbed->red_mask == 0 || grabbed->green_mask == 0 || grabbed->blue_mask == 0)
        return std::nullopt;
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        const int shift = std::countr_zero(mask);
        return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / (mask >> shift));
    };
    Image copy{.width = area.w, .height = area.h};
    copy.pixels.reserve(std::size_t(area.w) * std::size_t(area.h));
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x) {
            const unsigned long pixel = XGetPixel(grabbed.get(), x, y);
            copy.pixels.push_back(Color::rgb(channel(pixel, grabbed->red_mask), channel(pixel, grabbed->green_mask),
                                             channel(pixel, grabbed->blue_mask)));
        }
    return copy;
}

std::optional<std::string> x11_window_id(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    return sformat("{:x}", info.info.x11.window);
}

bool shape_x11_window(SDL_Window* window, std::span<const SDL_Rect> parts) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = info.info.x11.display;
    int event_base = 0;
    int error_base = 0;
    if (!XShapeQueryExtension(display, &event_base, &error_base))
        return false;
    std::vector<XRectangle> rectangles;
    for (const SDL_Rect& part : parts)
        if (part.w > 0 && part.h > 0)
            rectangles.push_back({static_cast<short>(part.x), static_cast<short>(part.y),
                                  static_cast<unsigned short>(part.w), static_cast<unsigned short>(part.h)});
    XShapeCombineRectangles(display, info.info.x11.window, ShapeBounding, 0, 0, rectangles.data(),
                            static_cast<int>(rectangles.size()), ShapeSet, Unsorted);
    XFlush(display);
    return true;
}

void name_x11_window(SDL_Window* window, const std::string& title) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    Display* display = info.info.x11.display;
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
    for (const char* property : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
        XChangeProperty(display, info.info.x11.window, XInternAtom(display, property, False), utf8, 8, PropModeReplace,
                        bytes, int(title.size()));
    XFlush(display);
}

} // namespace korvel::gui
