#pragma once

#include "gui/ui.h"
#include "project/driver.h"

#include <span>
#include <string>

namespace korvel::ui {

/// A driver's name in the lists of the analysis windows: its own, trimmed, or "Driver 2" ("Measurement 2" in a room).
std::string analysis_driver_label(const project::Driver& driver, std::size_t index, bool room);

/// "Driver:" and a list of the drivers that chooses `index`; true when the user chose another one.
bool analysis_driver_choice(gui::Ui& ui, gui::Id id, std::span<const project::Driver> drivers, std::size_t& index,
                            bool room);

} // namespace korvel::ui
