#pragma once

#include "gui/ui.h"

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

/// A driver's SPL calibration, and under it the panel that measures one or the button that opens that panel.
void spl_calibration_section(gui::Ui& ui, app::KorvelApp& app, std::size_t driver_index);

} // namespace korvel::ui
