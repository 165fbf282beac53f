#pragma once

#include "ui/side_panel/panel.h"

namespace korvel::ui {

/// The contents of the side panel for a loudspeaker, with or without an amplifier's limits.
void show_drivers_toolbar(Panel& panel);

} // namespace korvel::ui
