#pragma once

#include "gui/ui.h"

#include <string_view>

namespace korvel::ui {

/// One text in the middle of a card that takes the rest of the window: what an analysis window shows in place of its
/// picture.
void show_centered_notice(gui::Ui& ui, std::string_view text);

} // namespace korvel::ui
