#pragma once

#include "gui/ui.h"
#include "project/project.h"

namespace korvel::ui {

/// "Driver:" ("Measurement:" in a room) and a list of the drivers by the names that every window gives them, that
/// chooses `index`; true when the user chose another one.
bool analysis_driver_choice(gui::Ui& ui, gui::Id id, const project::Project& project, std::size_t& index);

} // namespace korvel::ui
