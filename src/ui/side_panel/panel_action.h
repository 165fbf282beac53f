#pragma once

#include "app/filter_windows.h"
#include "gui/ui.h"

#include <cstddef>
#include <variant>

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

namespace panel_action {

struct AddDriver {};
struct RemoveDriver {
    std::size_t index = 0;
};
struct MoveDriver {
    std::size_t from = 0;
    std::size_t to = 0; ///< Its position after the move.
};
struct CopyDriver {
    std::size_t index = 0;
};
struct PasteDriver {
    std::size_t index = 0;
};
struct SetSampleRate {
    std::size_t fs_idx = 0;
};
struct ToggleAutoAlign {};
struct ToggleAutoLevel {};
struct OpenIrWindow {
    std::size_t index = 0;
};
struct OpenFilterWindow {
    app::FilterWindow window;
};

} // namespace panel_action

/// What a control of the side panel asks for beyond an edit of the project's fields. It waits until the panel is drawn,
/// because it may move the drivers that the panel is reading.
using PanelAction = std::variant<panel_action::AddDriver, panel_action::RemoveDriver, panel_action::MoveDriver,
                                 panel_action::CopyDriver, panel_action::PasteDriver, panel_action::SetSampleRate,
                                 panel_action::ToggleAutoAlign, panel_action::ToggleAutoLevel,
                                 panel_action::OpenIrWindow, panel_action::OpenFilterWindow>;

/// Carries an action out, and asks for the frame that shows its outcome.
void dispatch_panel_action(gui::Ui& ui, app::KorvelApp& app, const PanelAction& action);

} // namespace korvel::ui
