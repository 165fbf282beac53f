#include "gui/shell/x11.h"

#include <cstdlib>
#include <span>

#include <SDL_syswm.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>

#include "base/format.h"

namespace korvel::gui {
namespace {

/// A setting of the desktop, from an environment variable or else the X resources; empty when neither has it.
std::string setting(const char* variable, const char* program, const char* resource) {
    if (const char* value = variable ? std::getenv(variable) : nullptr)
        return value;
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    const char* value = display ? XGetDefault(display.get(), program, resource) : nullptr;
    return value ? value : "";
}

} // namespace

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
