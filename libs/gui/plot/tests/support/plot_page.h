#pragma once

#include "gui/ui.h"

namespace korvel::gui {

/// The gallery's page of plots, with every kind of item and axis.
void plot_page(Ui& ui);

} // namespace korvel::gui
