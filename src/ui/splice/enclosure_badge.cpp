#include "ui/splice/enclosure_badge.h"

#include "app/measurements/ir_session.h"
#include "base/language.h"
#include "gui/gui.h"
#include "ui/splice/splice_widgets.h"

namespace korvel::ui {

void enclosure_reference_badge(gui::Ui& ui, const SpliceContext& context, std::size_t driver_index,
                               std::string_view enclosure_name) {
    ui.row([&] {
        gui::status_badge(ui, enclosure_name, ui.themed_text_style().success);
        small_text_label(ui, tr("Set in the IR window, polar mode", "Réglée dans la fenêtre IR, mode polaire"));
        gui::help_marker(ui,
                         tr("The enclosure, the drivers' positions and the far-field microphone are the driver's: set "
                            "them in its IR Management window, polar mode. The splicing uses them, and the turntable "
                            "placement for every angle.",
                            "L'enceinte, les positions des haut-parleurs et le micro en champ lointain sont ceux du "
                            "haut-parleur\u00a0: réglez-les dans sa fenêtre de gestion des RI, mode polaire. Le "
                            "raccordement les utilise, ainsi que la position sur la platine pour chaque angle."),
                         "ir-management#the-enclosure-and-the-rotation-center");
        if (ui.button(tr("Edit in the IR window", "Modifier dans la fenêtre IR"))) {
            context.open_ir_window(ui, driver_index);
            context.ir_sessions[driver_index].polar_mode = true;
        }
    });
}

} // namespace korvel::ui
