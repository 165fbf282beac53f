#pragma once

#include "app/korvel_app.h"
#include "gui/gui.h"

/// The Rotation Table tab of the settings, and the pieces of it that the IR window shows too.
namespace korvel::ui {

/// What the tab keeps between frames.
struct RotationTablePanel {
    std::string go_to_text; ///< The angle typed in the "Go to angle" row.
};

/// A dial of the table's angle in a square of the given size; without a needle while the angle is unknown.
void rotation_angle_presets(gui::Ui& ui, std::optional<float> angle_deg, float size);

/// The Rotation Table tab: the ports and the connection, the controller's settings, its position and its messages.
void rotation_table_settings_tab(gui::Ui& ui, app::KorvelApp& app, RotationTablePanel& panel);

} // namespace korvel::ui
