#include "gui/shell/x11.h"

#include <algorithm>
#include <cstdlib>

#include <X11/Xlib.h>

#include "base/format.h"

namespace korvel::gui {

float x11_scale() {
    constexpr float unscaled_dpi = 96;
    const auto number = [](const char* text) { return parse_float(text ? text : "").value_or(0); };
    float scale = number(std::getenv("GDK_SCALE"));
    if (Display* display = scale > 0 ? nullptr : XOpenDisplay(nullptr)) {
        scale = number(XGetDefault(display, "Xft", "dpi")) / unscaled_dpi;
        XCloseDisplay(display);
    }
    return scale > 0 ? std::clamp(scale, 1.0f, 4.0f) : 1;
}

} // namespace korvel::gui
