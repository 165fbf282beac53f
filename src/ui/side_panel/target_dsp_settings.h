#pragma once

#include "ui/side_panel/panel.h"

namespace korvel::ui {

/// The "Parameters" section: the sample rate, the Q convention and, for drivers with a FIR, its length.
/// What an amplifier fixes is shown with a lock.
void target_dsp_settings(Panel& panel);

} // namespace korvel::ui
