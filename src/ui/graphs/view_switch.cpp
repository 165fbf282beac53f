#include "ui/graphs/view_switch.h"

#include "gui/widgets/choices.h"

namespace korvel::ui {

bool view_switch_row(gui::Ui& ui, project::Project& project, const ViewSwitch& row, std::string_view unavailable) {
    bool& on = project.*row.field;
    bool flipped = false;
    ui.enabled_if(unavailable.empty(), [&] {
        flipped =
            gui::labelled_toggle(ui, on, row.label).on_hover_help(row.help, row.anchor).disabled_tooltip(unavailable);
    });
    if (flipped && row.needs == ViewSwitch::Needs::Recompute)
        project.need_update = true;
    if (flipped && on && row.needs == ViewSwitch::Needs::DirectivityWhenOn)
        project.need_update = project.need_offaxis_update = true;
    return flipped;
}

} // namespace korvel::ui
