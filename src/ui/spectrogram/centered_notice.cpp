#include "ui/spectrogram/centered_notice.h"

#include "gui/gui.h"

namespace korvel::ui {

void show_centered_notice(gui::Ui& ui, std::string_view text) {
    gui::themed_card(ui, [&] {
        // A row centres its item up and down, the column inside it its text across.
        const float width = ui.available_width();
        ui.container({.flow = gui::Flow::Right, .width = width, .height = ui.available_height()}, [&] {
            ui.container({.align = gui::Align::Center, .width = width}, [&] { gui::ui_hint_label(ui, text); });
        });
    });
}

} // namespace korvel::ui
