#include "ui/side_panel/filter_row.h"

#include "app/filters/subject.h"
#include "gui/widgets/buttons.h"
#include "gui/widgets/choices.h"

namespace korvel::ui {

void filter_row(Panel& panel, const FilterRow& row, std::size_t driver, const FilterRowNotes& notes) {
    gui::Ui& ui = panel.ui;
    const app::FilterWindow window{row.window, driver};
    const bool available = notes.unavailable.empty();
    bool on = app::filter_switch(panel.project, window);
    ui.row([&] {
        ui.enabled_if(available, [&] {
            if (gui::labelled_toggle(ui, on, row.label)
                    .on_hover_help(row.help, help_anchor_for_topic(row.topic, window.is_global()))
                    .disabled_tooltip(notes.unavailable))
                panel.changed |= app::set_filter_switch(panel.project, window, on);
        });
        if (!notes.linked_with.empty())
            ui.label("🔗", {.color = ui.themed_text_style().text_muted})
                .tooltip(trf("Linked with {}", "Lié à {}", notes.linked_with));
        ui.row_from_right([&] {
            const std::string why_not = available
                                            ? trf("Turn on {} first", "Activez d'abord «\u00a0{}\u00a0»", tr(row.label))
                                            : std::string(notes.unavailable);
            if (gui::configure_button(ui, on && available, row.configure_help, why_not))
                panel.action = panel_action::OpenFilterWindow{window};
        });
    });
}

} // namespace korvel::ui
