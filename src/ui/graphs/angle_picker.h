#pragma once

#include "gui/ui.h"
#include "project/change.h"
#include "project/project.h"
#include "project/settings/graph_settings.h"

namespace korvel::ui {

/// A button that names the displayed direction and opens a polar view of the measured ones, to pick another. Returns
/// what picking one changed.
[[nodiscard]] project::Change angle_picker_row(gui::Ui& ui, const project::Project& project,
                                               project::DisplayAngle& angle);

} // namespace korvel::ui
