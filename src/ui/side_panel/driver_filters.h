#pragma once

#include "ui/side_panel/panel.h"

namespace korvel::ui {

/// The middle of a driver's card: its FIR length, its filters and, once it is measured, its polarity, gain and delay.
void driver_filter_body(Panel& panel, std::size_t index);

} // namespace korvel::ui
