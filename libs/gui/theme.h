#pragma once

#include "gui/color.h"
#include "gui/geometry.h"
#include "view/color_scheme.h"

namespace korvel::gui {

/// A soft shadow under a rectangle; the default casts none.
struct ThemeShadow {
    Color color;
    Vec2 offset;
    float blur = 0;
    float spread = 0;
};

/// The colours of a control in one of its states.
struct WidgetStateColours {
    Color weak_fill; ///< Buttons and fields.
    Color fill;      ///< Tracks of sliders and switches.
    Color stroke;
    Color text;
};

/// What a coloured label, button or callout says.
enum class StatusKind { Success, Warning, Danger, Info, Neutral };

using view::ColorScheme;

/// Every colour and shadow of the interface, by role.
struct ThemePalette {
    Color background;
    Color panel_fill;
    Color central_fill;
    Color card_fill;
    Color surface_alt;
    Color window_fill;
    Color code_fill;
    Color extreme_fill; ///< Plot areas and progress tracks.
    Color text_edit_fill;
    Color border;
    Color divider;
    Color text_secondary;
    Color text;
    Color text_muted;
    Color accent_fill;
    Color accent;
    Color on_accent;
    Color success;
    Color warning;
    Color error;
    Color info;
    Color toggle_knob;
    Color plot_cursor;
    WidgetStateColours noninteractive;
    WidgetStateColours inactive;
    WidgetStateColours hovered;
    WidgetStateColours active;
    WidgetStateColours open;
    ThemeShadow card_shadow;
    ThemeShadow window_shadow;
    ThemeShadow popup_shadow;
    ThemeShadow column_shadow;
    ThemeShadow knob_shadow;
    bool dark = true;

    /// The colour of a kind of status.
    Color of(StatusKind kind) const;
    /// White on the dark theme, black on the light one.
    Color foreground() const { return dark ? white : black; }
};

/// The dark or the light palette with the accents of a scheme.
ThemePalette theme_style(bool dark, ColorScheme scheme = ColorScheme::Red);

/// Sizes that all widgets share, in points.
namespace metrics {
inline constexpr float body_text = 13;
inline constexpr float small_text = 12;
inline constexpr float interact_height = 18; ///< Switches, progress bars, the least height of a row.
inline constexpr float control_height = 20;  ///< Buttons and fields with their frame.
inline constexpr float control_radius = 4;
inline constexpr float card_radius = 6;
inline constexpr float block_gap = 8; ///< Under a card, a heading or a tab bar.
inline constexpr float panel_margin = 12;
} // namespace metrics

} // namespace korvel::gui
