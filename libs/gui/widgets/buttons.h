#pragma once

#include "gui/ui.h"

namespace korvel::gui {

/// The colours of a button in one state.
struct ButtonColours {
    Color fill;
    Color stroke;
    Color text;
};

/// Everything that one button may have different from the next. Absent colours are the theme's.
struct ButtonOptions {
    TextStyle text;
    Vec2 min_size;
    std::optional<Vec2> padding;
    float radius = metrics::control_radius;
    bool enabled = true;
    bool selected = false; ///< Highlighted, for a button that stands for something switched on.
    bool flat = false;     ///< No frame until hovered.
    std::optional<ButtonColours> idle;
    std::optional<ButtonColours> hovered;
    std::optional<ButtonColours> pressed;
    Role role = Role::Button;
};

Response button(Ui& ui, std::string_view text, const ButtonOptions& options = {});

/// The main action of a window, in the accent colour.
Response tinted_button(Ui& ui, std::string_view text, bool enabled = true);
/// The action beside the main one, such as "Cancel".
Response outlined_button(Ui& ui, std::string_view text, bool enabled = true);
/// An action in the colour of a status, such as a destructive one.
Response kind_button(Ui& ui, StatusKind kind, std::string_view text, bool enabled = true);

/// A square button that shows one glyph.
Response icon_button(Ui& ui, std::string_view glyph, bool enabled = true, float size = 14);
/// An icon button that turns red under the pointer, for removing something.
Response danger_icon_button(Ui& ui, std::string_view glyph, bool enabled = true);
/// The button that moves a row up or down; disabled, it says that the row is first or last already.
Response sort_arrow_icon(Ui& ui, bool up, bool enabled = true);
/// The "Configure" button that opens a filter's window; disabled, it says why.
Response configure_button(Ui& ui, bool enabled, std::string_view hover_text, std::string_view why_disabled);
/// Text that is clicked like a link; the caller opens what it stands for.
Response link(Ui& ui, std::string_view text, TextStyle style = {});

/// A notice in the accent colour with a button that dismisses it; true when that button was clicked.
bool notice_row(Ui& ui, std::string_view text, bool enabled = true);

} // namespace korvel::gui
