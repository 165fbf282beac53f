#include "ui/splice/near_field_card.h"

#include "app/measurements/ir_window.h"
#include "app/measurements/measurement_list.h"
#include "app/splice/settled_splice.h"
#include "app/splice/splice_state.h"
#include "base/format.h"
#include "base/language.h"
#include "gui/gui.h"
#include "project/enclosures.h"
#include "ui/splice/splice_host.h"
#include "ui/splice/splice_widgets.h"

namespace korvel::ui {
namespace {

/// What the card keeps between frames to tell the splice's state as the wizard's last step does: the splice settled as
/// an application would take it, and the state's line, each made again only when what it reads changed.
struct CardSpliceState {
    app::SpliceCache cache;
    app::SettledSplice settled;
    app::ShownSpliceState shown;
};

void splice_state_row(gui::Ui& ui, const app::IrWindow& window, const project::Project& project) {
    CardSpliceState& memory = ui.memory<CardSpliceState>("nf_card_splice_state");
    project::SpliceProject splice =
        project::resolved_splice(project, window.driver, *window.driver.nearfield_splice).splice;
    memory.settled.settle(splice, window.driver, memory.cache);
    splice_state_label(ui, memory.shown.line(project, window.index, splice));
}

} // namespace

void near_field_section(gui::Ui& ui, const app::IrWindow& window, app::SpliceWindows& splices,
                        const project::Project& project, app::FrameRequests& frames) {
    ui.space(2);
    const std::optional<project::SpliceProject>& splice = window.driver.nearfield_splice;
    if (splice && !splice->elements.empty()) {
        for (const project::NearFieldElement& element : splice->elements) {
            // An imported capture has no sweep level of ours.
            const char* state = element.raw_ir.empty()   ? tr("not measured", "non mesuré")
                                : element.sweep_level_db ? tr("measured", "mesuré")
                                                         : tr("imported", "importé");
            ui.label(sformat("{} - {}", project::shown_element_label(element), state));
        }
        splice_state_row(ui, window, project);
    } else {
        gui::ui_hint_label(
            ui, tr("No near-field elements captured yet.", "Aucun élément en champ proche capturé pour l'instant."));
    }
    const bool on_axis = app::has_on_axis(window.driver);
    ui.row([&] {
        ui.enabled_if(on_axis, [&] {
            const gui::Response button =
                ui.button(tr("Open splicing wizard...", "Ouvrir l'assistant de raccordement..."));
            constexpr std::string_view anchor = "ir-management#near-field-far-field-splicing-lock";
            button
                .on_hover_help(tr("Build an anechoic response from near-field\ncaptures + this on-axis far-field "
                                  "measurement",
                                  "Construire une réponse anéchoïque à partir des captures\nen champ proche + "
                                  "cette mesure dans l'axe en champ lointain"),
                               anchor)
                .disabled_tooltip(tr("Requires an on-axis (0°, 0°)\nfar-field measurement first",
                                     "Nécessite d'abord une mesure en champ\nlointain dans l'axe (0°, 0°)"),
                                  anchor);
            if (button.clicked)
                open_splice_wizard(ui, splices, project, frames, window.index);
        });
    });
}

} // namespace korvel::ui
