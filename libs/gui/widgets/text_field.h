#pragma once

#include "gui/ui.h"

namespace korvel::gui {

struct TextFieldOptions {
    std::string_view hint; ///< Shown while the text is empty.
    float width = 200;     ///< Limited to the available width, so `unbounded` fills it.
    int rows = 1;          ///< More than one: wraps, takes line feeds and grows with its text.
    std::size_t max_characters = std::size_t(-1);
    bool password = false;
    bool read_only = false; ///< Can be selected and copied.
    TextStyle style;
};

/// Edits a text in place, with selection, clipboard and its own undo. Enter in a single line sets `submitted`.
Response text_field(Ui& ui, std::string& text, const TextFieldOptions& options = {});

} // namespace korvel::gui
