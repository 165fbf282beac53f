#pragma once

#include "app/parts.h"
#include "app/updates/update_notices.h"

namespace korvel::platform {
class Documentation;
}

namespace korvel::gui {
class Ui;
}
namespace korvel::ui {

struct WindowHost;

/// The update card, the release notes, the what's-new notice and the offer to join the applications menu, with what
/// the user answers them. Call it once in every frame, after the shortcuts and before the menu bar.
/// The what's-new notice opens its page of the manual in `documentation`.
void show_update_and_desktop_notices(gui::Ui& ui, const WindowHost& host, const app::UpdateContext& context,
                                     platform::Documentation& documentation);

} // namespace korvel::ui
