#pragma once

#include "ui/side_panel/panel.h"

namespace korvel::ui {

/// The polarity, gain and delay of a driver.
void driver_adjustments_panel(Panel& panel, std::size_t index);

} // namespace korvel::ui
