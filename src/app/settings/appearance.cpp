#include "app/settings/appearance.h"

#include "app/state/state_store.h"

#include <array>
#include <utility>

namespace korvel::app {
namespace {

const std::string theme_key = "theme";

/// In the order of ThemePreference.
constexpr std::array<std::string_view, 3> theme_names{"Dark", "Light", "System"};

void ask_the_desktop(Appearance& appearance, const ThemeQuery& query) {
    if (appearance.theme == ThemePreference::System && !appearance.system_query.active())
        appearance.system_query = {"korvel-system-theme", query.system_prefers_dark, query.wake_up};
}

} // namespace

void restore_theme(Appearance& appearance, const StateFile& file, const ThemeQuery& query) {
    const std::string* stored = file.find(theme_key);
    for (std::size_t index = 0; stored && index < theme_names.size(); ++index)
        if (*stored == theme_names[index])
            appearance.theme = static_cast<ThemePreference>(index);
    ask_the_desktop(appearance, query);
}

void set_theme(Appearance& appearance, StateStore& store, const AppState& state, const ThemeQuery& query,
               ThemePreference theme) {
    appearance.theme = theme;
    store.file.set(theme_key, std::string(theme_names[std::to_underlying(theme)]));
    std::ignore = store.save(state); // A failure is told in a toast, by the frame.
    ask_the_desktop(appearance, query);
}

void follow_system_theme(Appearance& appearance, const ThemeQuery& query, bool main_window_focused) {
    if (const auto answer = appearance.system_query.poll(); answer && *answer)
        appearance.system_is_dark = answer->value().value_or(appearance.system_is_dark);
    if (!std::exchange(appearance.had_focus, main_window_focused) && main_window_focused)
        ask_the_desktop(appearance, query);
}

} // namespace korvel::app
