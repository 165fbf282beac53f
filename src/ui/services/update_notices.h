#pragma once

#include "app/parts.h"

namespace korvel::gui {
class Ui;
}
namespace korvel::ui {

struct WindowHost;

/// The update card, the release notes, the what's-new notice and the offer to join the applications menu, with what
/// the user answers them. Call it once in every frame, after the shortcuts and before the menu bar.
void show_update_and_desktop_notices(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app);

} // namespace korvel::ui
