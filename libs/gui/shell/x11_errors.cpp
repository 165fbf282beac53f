#include "gui/shell/x11_errors.h"

#include <algorithm>

#include <X11/X.h>

namespace korvel::gui {

void ClosedWindows::add(std::uint64_t window) {
    const std::scoped_lock lock(mutex_);
    windows_[next_] = window;
    next_ = (next_ + 1) % kept;
}

bool ClosedWindows::contains(std::uint64_t window) const {
    const std::scoped_lock lock(mutex_);
    return window != None && std::ranges::find(windows_, window) != windows_.end();
}

bool survives_x_error(int error_code, std::uint64_t resource, const ClosedWindows& closed) {
    return error_code == BadWindow && closed.contains(resource);
}

} // namespace korvel::gui
