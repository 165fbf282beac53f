#pragma once

#include "base/language.h"
#include "gui/ui.h"
#include "ui/graphs/graphs.h"

namespace korvel::ui {

/// A switch of the graph toolbar or of one of its lists.
struct ViewSwitch {
    bool project::ProjectView::*field;
    Text label;
    Text help;
    const char* anchor;
};

/// Draws a switch with its label and, when it is flipped, asks for what the switch needs; true when it was flipped.
/// With a reason why it is unavailable, it is disabled.
bool view_switch_row(gui::Ui& ui, const GraphModel& model, const ViewSwitch& row, std::string_view unavailable = {});

} // namespace korvel::ui
