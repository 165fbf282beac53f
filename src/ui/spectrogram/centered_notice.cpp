#include "ui/spectrogram/centered_notice.h"

#include "gui/gui.h"

namespace korvel::ui {

void show_centered_notice(gui::Ui& ui, std::string_view text) {
    gui::themed_card(ui, [&] {
        ui.container({.align = gui::Align::Center, .width = ui.available_width(), .height = ui.available_height()},
                     [&] { gui::ui_hint_label(ui, text); });
    });
}

} // namespace korvel::ui
