#include "gui/widgets/form.h"

#include "gui/core/context.h"
#include "gui/widgets/labels.h"

namespace korvel::gui {
namespace {

/// The fields of a form are at least this wide, so that their edges line up.
constexpr float form_field_width = 84;
/// A label wraps to leave its control room, but keeps this share of the form's width.
constexpr float least_label_share = 0.45f;

} // namespace

Response Ui::form_grid(Id id, BodyOf<Form&> body) {
    return grid(id, [&] {
        style().field_width = form_field_width;
        Form rows(*this);
        body(rows);
    });
}

Response Form::label(std::string_view text) {
    ui_.end_row();
    const float width = ui_.available_width();
    const float controls = ui_.context().window().scope.region->later_columns_width();
    const float max_width = std::max(width - controls, least_label_share * width) + 0.5f;
    return ui_.container({.max_width = max_width}, [&] { field_label(ui_, text); });
}

Response Form::row(std::string_view text, Body controls) {
    label(text);
    return ui_.row(controls);
}

Response Form::value(std::string_view text, std::string_view shown, const TextStyle& style) {
    label(text);
    TextStyle bright = style;
    bright.color = style.color.value_or(ui_.themed_text_style().text);
    return ui_.label(shown, bright);
}

Response Form::toggle(std::string_view text, bool& on) {
    label(text);
    return toggle_switch(ui_, on);
}

Response Form::text(std::string_view text, std::string& edited, const TextFieldOptions& options) {
    label(text);
    return text_field(ui_, edited, options);
}

} // namespace korvel::gui
