#pragma once

#include "gui/plot/axis.h"

namespace korvel::ui {

/// The frequency axis of the windows' plots: log10 of Hz, which a pan or a zoom takes no farther than the frequency
/// axis that the settings allow, 1 Hz to 96 kHz.
gui::Axis frequency_plot_axis();

} // namespace korvel::ui
