#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>

// The window's sockets, one set for each display of the user: a second session of the same user, on another display,
// has windows of its own, and a start or an assistant finds the window of its own display.

namespace korvel::platform {

/// The folder of this user's sockets: "korvel" in XDG_RUNTIME_DIR or, where that is not set, "korvel-<uid>" in the
/// temporary folder. It is created with mode 0700, and refused when it is not this user's alone.
Result<std::filesystem::path> socket_folder();

/// A name for the display, fit for a file name: the Wayland display when there is one, else the X display without its
/// screen number ("x11-0" for ":0.0"), else "nodisplay".
std::string display_key(std::string_view wayland_display, std::string_view x_display);

/// The key of the display that this process's windows go to.
std::string display_key();

/// "<name>-<display key>.sock" in the socket folder.
Result<std::filesystem::path> display_socket(std::string_view name);

} // namespace korvel::platform
