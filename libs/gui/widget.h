#pragma once

#include <string>

#include "gui/ui.h"

namespace korvel::gui {

/// A widget of the last frame.
struct Widget {
    Id id;
    Id window;
    Role role = Role::Other;
    std::string label;
    std::string value; ///< What a field or a combo box shows.
    std::string tooltip;
    std::string disabled_reason; ///< What a disabled widget says of why it is disabled.
    Rect rect;
    Rect clip;
    Level level = Level::Base;
    bool enabled = true;
    bool selected = false; ///< On, checked or chosen.
    bool scrolls = false;  ///< Lies in a scroll area.
};

} // namespace korvel::gui
