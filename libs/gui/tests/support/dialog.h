#pragma once

#include "gui/gui.h"

#include <string>

namespace korvel::gui {

/// A dialog as the program's window table makes one: of fixed width, as high as its contents, over the middle of the
/// main window.
inline HostedWindow dialog_window(Id id, std::string title, Vec2 size) {
    return {id, {.title = std::move(title), .size = size, .resizable = false, .fit_height = true, .centered = true}};
}

} // namespace korvel::gui
