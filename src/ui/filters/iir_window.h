#pragma once

#include "app/filters/subject.h"
#include "app/parts.h"
#include "base/job.h"
#include "gui/ui.h"

/// The IIR window of a driver or of the whole system.
namespace korvel::ui {

/// What the window reads and changes: the filters, the Auto EQ's runs and the room's analysis, and where it reports an
/// edit, with the runs that it asks for, or a run that did not start.
struct IirWindowParts {
    project::Project& project;
    engine::Engine& engine;
    const WakeUp& wake_up;
    app::Editing& editing;
    view::Toasts& toasts;
};

/// The tabs and the list; true when the user asks for the window of the Auto EQ's target.
bool iir_window_body(gui::Ui& ui, const IirWindowParts& window, app::FilterSubject subject);

/// The biquad count and the buttons that act on the whole list, from right to left.
void iir_window_footer(gui::Ui& ui, const IirWindowParts& window, app::FilterSubject subject);

} // namespace korvel::ui
