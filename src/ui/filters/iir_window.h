#pragma once

#include "app/filters/subject.h"
#include "gui/ui.h"

namespace korvel::app {
struct KorvelApp;
}

/// The IIR window of a driver or of the whole system.
namespace korvel::ui {

/// The tabs and the list; true when the user asks for the window of the Auto EQ's target.
bool iir_window_body(gui::Ui& ui, app::KorvelApp& app, app::FilterSubject subject);

/// The biquad count and the buttons that act on the whole list, from right to left.
void iir_window_footer(gui::Ui& ui, app::KorvelApp& app, app::FilterSubject subject);

} // namespace korvel::ui
