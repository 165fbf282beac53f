#pragma once

#include "ui/side_panel/panel.h"

namespace korvel::ui {

/// The card of the filters that act on the sum of the drivers or on a room's average, where the project has any.
void global_filters_panel(Panel& panel);

} // namespace korvel::ui
