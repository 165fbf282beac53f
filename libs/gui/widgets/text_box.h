#pragma once

#include "gui/text/editor.h"
#include "gui/widgets/text_field.h"

namespace korvel::gui {

/// What a box keeps while its text is typed.
struct TextBoxState {
    TextEditor editor;
    float scroll = 0;
    bool selecting = false;
};

/// The space between the edge of a box and its text.
inline constexpr Vec2 text_box_padding{6, 2};

/// Edits and paints a text in the rectangle of `box`, whose `changed`, `submitted` and focus it updates.
/// Returns whether Escape ended the typing.
bool text_box(Ui& ui, Response& box, std::string& text, TextBoxState& state, const TextFieldOptions& options);

} // namespace korvel::gui
