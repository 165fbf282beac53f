#pragma once

#include "base/result.h"
#include "gui/ui.h"

#include <functional>

namespace korvel::view {
class Toasts;
}

namespace korvel::ui {

/// The warning and the button that put every setting back to its default and close the application.
/// `reset_settings` is the application's own reset, which closes it.
void show_reset_settings_section(gui::Ui& ui, const std::function<Status()>& reset_settings, view::Toasts& toasts);

} // namespace korvel::ui
