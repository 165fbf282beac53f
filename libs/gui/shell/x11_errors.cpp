#include "gui/shell/x11_errors.h"

#include <algorithm>

#include <X11/X.h>
#include <X11/Xproto.h>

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

void OpenWindows::add(std::uint64_t window) {
    const std::scoped_lock lock(mutex_);
    open_.push_back(window);
}

void OpenWindows::remove(std::uint64_t window) {
    const std::scoped_lock lock(mutex_);
    std::erase(open_, window);
    std::erase(lost_, window);
}

bool OpenWindows::lose(std::uint64_t window) {
    const std::scoped_lock lock(mutex_);
    if (window == None || std::ranges::find(open_, window) == open_.end())
        return false;
    if (std::ranges::find(lost_, window) == lost_.end())
        lost_.push_back(window);
    return true;
}

bool OpenWindows::lost(std::uint64_t window) const {
    const std::scoped_lock lock(mutex_);
    return std::ranges::find(lost_, window) != lost_.end();
}

bool tells_of_a_gone_window(int error_code) {
    // The extensions' errors (OpenGL's GLXBadDrawable among them) come after the core protocol's.
    constexpr int first_extension_error = 128;
    return error_code == BadWindow || error_code == BadDrawable || error_code >= first_extension_error;
}

bool only_asks(int request_code) {
    constexpr int questions[] = {X_GetWindowAttributes, X_GetGeometry,  X_QueryTree,
                                 X_GetProperty,         X_QueryPointer, X_TranslateCoords};
    return std::ranges::find(questions, request_code) != std::end(questions);
}

bool survives_x_error(int error_code, int request_code, std::uint64_t resource, const ClosedWindows& closed) {
    // SDL moves or sizes a window relative to its parent, and when the window had gone before it could learn which
    // one that was, asks the server about whatever its variable held.
    return error_code == BadWindow && (closed.contains(resource) || only_asks(request_code));
}

} // namespace korvel::gui
