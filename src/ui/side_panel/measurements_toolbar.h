#pragma once

#include "ui/side_panel/panel.h"

namespace korvel::ui {

/// The contents of the side panel for a room, whose drivers are measurement positions.
void show_measurements_toolbar(Panel& panel);

} // namespace korvel::ui
