#pragma once

#include "base/language.h"
#include "gui/ui.h"
#include "project/project.h"

namespace korvel::ui {

/// A switch of the graph toolbar or of one of its lists.
struct ViewSwitch {
    /// What a flip needs besides a new frame.
    enum class Needs { Nothing, Recompute, DirectivityWhenOn };

    bool project::ProjectView::*field;
    Needs needs;
    Text label;
    Text help;
    const char* anchor;
};

/// Draws a switch with its label; true when it was flipped. With a reason why it is unavailable, it is disabled.
bool view_switch_row(gui::Ui& ui, project::Project& project, const ViewSwitch& row, std::string_view unavailable = {});

} // namespace korvel::ui
