#pragma once

#include "app/bug_report/bug_report_form.h"
#include "app/parts.h"

namespace korvel::gui {
class Ui;
}
namespace korvel::ui {

struct WindowHost;

/// The bug-report window while it is open, and the outcome of a send in every frame; that outcome and a send that
/// cannot start are told in `toasts`.
void show_bug_report_window(gui::Ui& ui, const WindowHost& host, const app::BugReportContext& context,
                            view::Toasts& toasts, app::FrameRequests& frames);

} // namespace korvel::ui
