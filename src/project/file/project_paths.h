#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace korvel::project {

/// The extension of project files, without its dot.
inline constexpr std::string_view project_extension = "kvl";

/// The name that the save dialog offers first.
inline constexpr std::string_view default_project_file_name = "Korvel project.kvl";

/// How many projects the recent list keeps.
inline constexpr std::size_t max_recent_projects = 20;

/// The path itself when it ends in ".kvl" in any letter case, else the whole name with ".kvl" appended.
std::filesystem::path with_project_extension(std::filesystem::path path);

/// What a choice in the save dialog leads to.
struct SaveTarget {
    std::filesystem::path path;
    bool ask_again = false; ///< The added extension names a file that the dialog has not asked about replacing.
};

/// The file that a name chosen in the save dialog stands for.
SaveTarget project_save_target(const std::filesystem::path& chosen);

/// How the names of recovery files begin; one set aside continues with "_" and the time.
inline constexpr std::string_view recovery_stem = "recovered_session";

/// Where this window's unsaved work goes at exit; nothing when the user has no data folder. Each running window has
/// a recovery file of its own, held for as long as it runs, so that windows ended together keep each one's work: the
/// first takes "recovered_session.kvl", others "recovered_session-2.kvl" and on. A start takes the file that a window
/// now gone left, when there is one, so that each start brings back one window's work. The folder is made to hold the
/// claim; where it cannot be, the first name is taken.
std::optional<std::filesystem::path> recovered_session_path();

/// Where unsaved work goes when it cannot go there (a full or read-only disk): the runtime folder, then a folder of
/// this user's own in the temporary folder, with no access for others, which `make_folders` makes. The usual place
/// comes first.
std::vector<std::filesystem::path> recovery_places(bool make_folders);

/// The recovery file that the last exit left, wherever it went; none when there is none.
std::optional<std::filesystem::path> find_recovered_session();

/// The file beside a recovery file that names the project file whose unsaved changes it holds; a recovery file
/// without one holds an untitled project.
std::filesystem::path recovery_owner_file(const std::filesystem::path& recovery);

/// The project file whose unsaved changes the recovery file holds; none for an untitled project.
std::optional<std::filesystem::path> recovery_owner(const std::filesystem::path& recovery);

/// Puts a path at the front of the recent projects, once.
void add_recent_project(std::vector<std::filesystem::path>& recent_projects, std::filesystem::path path);

/// Removes every entry that is spelled exactly like `path`.
void remove_path_entries(std::vector<std::filesystem::path>& paths, std::filesystem::path path);

} // namespace korvel::project
