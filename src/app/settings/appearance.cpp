#include "app/settings/appearance.h"

#include "app/korvel_app.h"

#include <array>
#include <utility>

namespace korvel::app {
namespace {

const std::string theme_key = "theme";

/// In the order of ThemePreference.
constexpr std::array<std::string_view, 3> theme_names{"Dark", "Light", "System"};

void ask_the_desktop(KorvelApp& app) {
    Appearance& appearance = app.appearance;
    if (appearance.theme == ThemePreference::System && !appearance.system_query.active())
        appearance.system_query = {"korvel-system-theme", app.system_prefers_dark, app.wake_up};
}

} // namespace

void restore_theme(KorvelApp& app) {
    const std::string* stored = app.store.file.find(theme_key);
    for (std::size_t index = 0; stored && index < theme_names.size(); ++index)
        if (*stored == theme_names[index])
            app.appearance.theme = static_cast<ThemePreference>(index);
    ask_the_desktop(app);
}

void set_theme(KorvelApp& app, ThemePreference theme) {
    app.appearance.theme = theme;
    app.store.file.set(theme_key, std::string(theme_names[std::to_underlying(theme)]));
    std::ignore = app.store.save(app.stored()); // A failure is told in a toast, by the frame.
    ask_the_desktop(app);
}

void follow_system_theme(KorvelApp& app, bool main_window_focused) {
    Appearance& appearance = app.appearance;
    if (const auto answer = appearance.system_query.poll(); answer && *answer)
        appearance.system_is_dark = answer->value().value_or(appearance.system_is_dark);
    if (!std::exchange(appearance.had_focus, main_window_focused) && main_window_focused)
        ask_the_desktop(app);
}

} // namespace korvel::app
