#include "ui/side_panel/panel.h"

#include "gui/widgets/labels.h"
#include "ui/filters/fir_length_rows.h"

namespace korvel::ui {

void fixed_section(gui::Ui& ui, gui::Body body) {
    ui.container({.fill_width = true, .frame = {.margin = {.right = panel_margin}}}, body);
    ui.gap();
}

void panel_section_heading(gui::Ui& ui, std::string_view title) {
    ui.label(title, {.size = 14, .color = ui.themed_text_style().text, .bold = true});
    ui.gap(6);
}

void scrolling_section(gui::Ui& ui, gui::Id id, gui::Body body) {
    const gui::ScrollResult list = ui.scroll_area(id, {.keep_gutter = true}, body);
    const auto edge = [&](float y) {
        ui.painter().hline(list.viewport.left(), list.viewport.right(), y, {1, ui.themed_text_style().divider});
    };
    if (list.offset.y > 0.5f)
        edge(list.viewport.top() + 0.5f);
    if (list.content_size.y - list.offset.y > list.viewport.height() + 0.5f)
        edge(list.viewport.bottom() - 0.5f);
}

void setting_row(gui::Ui& ui, std::string_view label, gui::Body controls) {
    ui.row([&] {
        gui::field_label(ui, label);
        ui.row_from_right(controls);
    });
}

void tap_length_form(gui::Ui& ui, gui::Id id, gui::BodyOf<gui::Form&> rows) {
    const std::string_view labels[] = {tr(filter_length_label), tr(export_padding_label)};
    const float between = ui.available_width() - gui::max_trimmed_text_width(ui, labels) - setting_field_width;
    ui.grid(id, {.spacing = {between, ui.style().item_spacing.y}}, [&] {
        ui.style().field_width = setting_field_width;
        gui::Form form(ui);
        rows(form);
    });
}

gui::Response lock_mark(gui::Ui& ui) {
    return ui.label("🔒", {.color = ui.themed_text_style().text_muted});
}

} // namespace korvel::ui
