#pragma once

namespace korvel::app {
struct IrWindow;
}
namespace korvel::gui {
class Ui;
}

#include <cstddef>
#include <functional>

namespace korvel::ui {

/// The impulse-response window's card of the driver's near-field elements, which opens its splicing wizard with
/// `open_wizard`.
void near_field_section(gui::Ui& ui, const app::IrWindow& window,
                        const std::function<void(gui::Ui&, std::size_t)>& open_wizard);

} // namespace korvel::ui
