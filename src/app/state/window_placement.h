#pragma once

#include "app/state/state_file.h"
#include "view/vec2.h"

#include <optional>

namespace korvel::app {

/// Where the main window was left, in points. Size and position are those it has when it is not maximised.
struct WindowPlacement {
    view::Vec2 size;
    std::optional<view::Vec2> position; ///< None where the desktop does not tell.
    bool maximized = false;
};

/// The stored placement; none when there is none that a screen could show.
std::optional<WindowPlacement> read_window_placement(const StateFile& file);

/// Stores it, to be written with the next save.
void write_window_placement(StateFile& file, const WindowPlacement& placement);

} // namespace korvel::app
