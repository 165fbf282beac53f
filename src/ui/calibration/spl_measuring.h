#pragma once

#include "gui/ui.h"
#include "project/calibration.h"

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

/// "dB(A)", "dB(C)" or "dB(Z)".
std::string_view spl_weighting_name(project::SplWeighting weighting);

/// The open SPL panel of a driver: the method and its values, the live reading and the buttons.
void spl_measuring_panel(gui::Ui& ui, app::KorvelApp& app, std::size_t driver_index);

} // namespace korvel::ui
