#pragma once

#include "base/job.h"
#include "view/color_scheme.h"

#include <cstdint>
#include <optional>

namespace korvel::app {

struct KorvelApp;

/// Whether the interface is dark, light, or whichever the desktop is.
enum class ThemePreference : std::uint8_t { Dark, Light, System };

/// How the interface looks. The theme is kept between runs, the colour scheme is not.
struct Appearance {
    ThemePreference theme = ThemePreference::Dark;
    view::ColorScheme color_scheme = view::ColorScheme::Red;

    bool system_is_dark = true;
    bool had_focus = false;
    Job<std::optional<bool>> system_query;

    /// Whether the dark theme is in force.
    bool dark() const { return theme == ThemePreference::System ? system_is_dark : theme == ThemePreference::Dark; }
};

/// Takes up the theme of the last run.
void restore_theme(KorvelApp& app);

/// Chooses the theme and stores it.
void set_theme(KorvelApp& app, ThemePreference theme);

/// Call in every frame: asks the desktop for its theme whenever the user comes back to the main window.
void follow_system_theme(KorvelApp& app, bool main_window_focused);

} // namespace korvel::app
