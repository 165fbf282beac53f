#pragma once

#include "app/state/graph_state.h"
#include "app/state/window_state.h"
#include "base/result.h"
#include "project/settings/settings.h"
#include "project/version.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::app {

/// What the user worked on, and the notices already answered.
struct SessionState {
    std::optional<std::filesystem::path> project_path;  ///< Reopened at the next start.
    std::vector<std::filesystem::path> recent_projects; ///< The most recent first.
    std::string version{project::app_version};          ///< Of the program that first wrote the state.
    std::string last_seen_version;                      ///< Whose release notes were shown last.
    std::optional<std::string> update_later;            ///< The version of a postponed update.
    bool appimage_menu_declined = false;
    bool instances_autorefresh_done = false;
    /// Recovery files set aside after failed starts whose notice the user closed, or which the user opened.
    std::vector<std::filesystem::path> dismissed_recoveries;

    bool operator==(const SessionState&) const = default;
};

/// Everything that the application keeps between runs. The open project is not part of it: it has its own file.
struct AppState {
    project::Settings settings;
    SessionState session;
    WindowState windows;
    GraphStateManager graph_state;

    bool operator==(const AppState&) const = default;
};

/// The state as the text of one `KorvelApp` record, with a default project under its key "project".
Result<std::string> write_korvel_app_state(const AppState& state);

/// Reads a whole state text; a missing key takes its default. Errors start with "line:column: ".
Result<AppState> read_korvel_app_state(std::string_view text);

/// A state made of what could be read.
struct RestoredState {
    AppState state;
    std::vector<std::string> reset_keys; ///< The keys that did not read and have their defaults.
};

/// Reads the text whole or, failing that, key by key; with a keep-list, only the keys listed.
/// None when the text is not even the outline of a record.
std::optional<RestoredState> read_app_state_by_sections(std::string_view text,
                                                        std::span<const std::string_view> keep_list = {});

} // namespace korvel::app
