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

bool optional_triple_row(Ui& ui, std::optional<std::array<double, 3>>& values, const std::array<double, 3>& defaults,
                         std::string_view caption, const std::array<std::string_view, 3>& labels,
                         const FieldOptions& options) {
    bool changed = false;
    ui.wrapping_row([&] {
        if (bool on = values.has_value(); labelled_toggle(ui, on, caption)) {
            values = on ? std::optional(defaults) : std::nullopt;
            changed = true;
        }
        for (std::size_t i = 0; values && i < labels.size(); ++i) {
            ui.space(8);
            ui.row([&] {
                field_label(ui, labels[i]);
                changed |= numeric_field(ui, (*values)[i], options);
            });
        }
    });
    return changed;
}

} // namespace korvel::gui
