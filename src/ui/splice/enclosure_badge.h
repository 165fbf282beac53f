#pragma once

#include "gui/ui.h"

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

/// The name of the driver's enclosure, whose values the splice shows read only, and the way to where it is edited:
/// the driver's IR window in polar mode.
void enclosure_reference_badge(gui::Ui& ui, app::KorvelApp& app, std::size_t driver_index,
                               std::string_view enclosure_name);

} // namespace korvel::ui
