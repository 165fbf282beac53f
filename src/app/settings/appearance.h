#pragma once

#include "base/job.h"
#include "view/color_scheme.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace korvel::app {

struct AppState;
class StateFile;
class StateStore;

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

/// How the desktop is asked for its theme: on a thread of its own, which wakes the interface with the answer.
struct ThemeQuery {
    const std::function<std::optional<bool>()>& system_prefers_dark;
    const WakeUp& wake_up;
};

/// Takes up the theme of the last run.
void restore_theme(Appearance& appearance, const StateFile& file, const ThemeQuery& query);

/// Chooses the theme and stores it, with the rest of the state.
void set_theme(Appearance& appearance, StateStore& store, const AppState& state, const ThemeQuery& query,
               ThemePreference theme);

/// Call in every frame: asks the desktop for its theme whenever the user comes back to the main window.
void follow_system_theme(Appearance& appearance, const ThemeQuery& query, bool main_window_focused);

} // namespace korvel::app
