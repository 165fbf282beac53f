#pragma once

#include "app/parts.h"

namespace korvel::gui {
class Ui;
}
namespace korvel::ui {

struct WindowHost;

/// The bug-report window while it is open, and the outcome of a send in every frame.
void show_bug_report_window(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app);

} // namespace korvel::ui
