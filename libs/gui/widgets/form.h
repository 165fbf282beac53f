#pragma once

#include "gui/widgets/choices.h"
#include "gui/widgets/number_field.h"
#include "gui/widgets/text_field.h"

namespace korvel::gui {

/// The rows of `Ui::form_grid`. Each call starts a row with a trimmed label and returns the response of its control.
/// A widget drawn between two calls becomes a further cell of the row before it.
class Form {
public:
    explicit Form(Ui& ui) : ui_(ui) {}

    /// For the controls of a row of several.
    Ui& ui() const { return ui_; }

    /// Starts a row with its label; the next widget is its control.
    Response label(std::string_view text);
    /// A row whose controls stand side by side in the second column.
    Response row(std::string_view text, Body controls);
    /// A row that only shows a value.
    Response value(std::string_view text, std::string_view shown, const TextStyle& style = {});
    Response toggle(std::string_view text, bool& on);
    Response text(std::string_view text, std::string& edited, const TextFieldOptions& options = {});

    template <class T>
    Response number(std::string_view text, T& edited, const FieldOptions& options = {}) {
        label(text);
        return numeric_field(ui_, edited, options);
    }

    template <class T, std::ranges::range Options>
    Response choice(std::string_view text, T& current, const Options& options, const ComboOptions& combo = {}) {
        label(text);
        return gui::choice(ui_, "choice", current, options, combo);
    }

private:
    Ui& ui_;
};

} // namespace korvel::gui
