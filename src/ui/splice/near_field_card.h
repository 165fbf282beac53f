#pragma once

namespace korvel::app {
struct IrWindow;
}
namespace korvel::gui {
class Ui;
}

namespace korvel::ui {

/// The impulse-response window's card of the driver's near-field elements, which opens its splicing wizard.
void near_field_section(gui::Ui& ui, const app::IrWindow& window);

} // namespace korvel::ui
