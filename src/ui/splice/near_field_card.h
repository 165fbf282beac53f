#pragma once

#include "app/parts.h"

namespace korvel::app {
struct IrWindow;
class SpliceWindows;
} // namespace korvel::app
namespace korvel::gui {
class Ui;
}

namespace korvel::ui {

/// The impulse-response window's card of the driver's near-field elements, which opens its splicing wizard.
void near_field_section(gui::Ui& ui, const app::IrWindow& window, app::SpliceWindows& splices,
                        const project::Project& project, app::FrameRequests& frames);

} // namespace korvel::ui
