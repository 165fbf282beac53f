#pragma once

#include "dsp/design/correction_settings.h"
#include "ui/filters/fields.h"

namespace korvel::ui {

/// The three stages of a correction as buttons that are dragged into another order; true when one was moved.
bool calculation_order_row(gui::Ui& ui, dsp::COR& cor, Help help);

} // namespace korvel::ui
