#include "ui/graphs/view_switch.h"

#include "app/view_switches.h"
#include "gui/widgets/choices.h"

namespace korvel::ui {

bool view_switch_row(gui::Ui& ui, const GraphModel& model, const ViewSwitch& row, std::string_view unavailable) {
    bool on = model.project.*row.field;
    bool flipped = false;
    ui.enabled_if(unavailable.empty(), [&] {
        flipped =
            gui::labelled_toggle(ui, on, row.label).on_hover_help(row.help, row.anchor).disabled_tooltip(unavailable);
    });
    if (flipped)
        model.changed |= app::set_view_switch(model.project, model.state.graph_state, row.field, on);
    return flipped;
}

} // namespace korvel::ui
