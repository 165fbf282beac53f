#pragma once

#include "app/rotation_table/table_state.h"
#include "gui/gui.h"

namespace korvel::app {
struct UpdateNotices;
}

/// The Rotation Table tab of the settings, and the pieces of it that the IR window shows too.
namespace korvel::ui {

/// What the tab keeps between frames.
struct RotationTablePanel {
    std::string go_to_text; ///< The angle typed in the "Go to angle" row.
};

/// A dial of the table's angle in a square of the given size; without a needle while the angle is unknown.
void rotation_angle_presets(gui::Ui& ui, std::optional<float> angle_deg, float size);

/// What the Rotation Table tab reads and changes: the table and its settings, the listing of its ports, and the
/// install of the udev rules that lets the controllers be opened.
struct RotationTableTab {
    app::TableConnector connector;
    app::PortListing ports;
    app::UpdateNotices& updates;
};

/// The Rotation Table tab: the ports and the connection, the controller's settings, its position and its messages.
void rotation_table_settings_tab(gui::Ui& ui, const RotationTableTab& tab, RotationTablePanel& panel);

} // namespace korvel::ui
