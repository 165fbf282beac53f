#include "project/file/project_paths.h"

#include "base/files.h"
#include "base/folders.h"
#include "base/log.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace korvel::project {

namespace fs = std::filesystem;

constexpr std::string_view recovery_file_name = "recovered_session.kvl";

fs::path with_project_extension(fs::path path) {
    const std::string suffix = "." + std::string(project_extension);
    if (strcasecmp(path.extension().c_str(), suffix.c_str()) != 0)
        path += suffix;
    return path;
}

SaveTarget project_save_target(const fs::path& chosen) {
    SaveTarget target{with_project_extension(chosen)};
    std::error_code error;
    target.ask_again = target.path != chosen && fs::exists(target.path, error);
    if (target.ask_again)
        log::info("[pick_project_save_path] {} exists: asking again", target.path.string());
    return target;
}

std::optional<fs::path> recovered_session_path() {
    const std::optional<fs::path> folder = recovery_dir();
    return folder ? std::optional(*folder / recovery_file_name) : std::nullopt;
}

namespace {

/// A folder of this user's own in the shared temporary folder: made with no access for others, and taken only when it
/// is a real folder that this user owns and others cannot enter.
std::optional<fs::path> private_temporary_folder(bool make) {
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error) / ("korvel-" + std::to_string(geteuid()));
    if (error)
        return std::nullopt;
    if (make)
        mkdir(folder.c_str(), 0700);
    struct stat found {};
    if (lstat(folder.c_str(), &found) != 0 || !S_ISDIR(found.st_mode) || found.st_uid != geteuid() ||
        (found.st_mode & 0077) != 0)
        return std::nullopt;
    return folder;
}

} // namespace

std::vector<fs::path> recovery_places(bool make_folders) {
    std::vector<fs::path> places;
    if (std::optional<fs::path> usual = recovered_session_path())
        places.push_back(std::move(*usual));
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && fs::path(runtime).is_absolute())
        places.push_back(fs::path(runtime) / "korvel" / recovery_file_name);
    if (std::optional<fs::path> temporary = private_temporary_folder(make_folders))
        places.push_back(*temporary / recovery_file_name);
    return places;
}

std::optional<fs::path> find_recovered_session() {
    std::optional<fs::path> usual = recovered_session_path();
    std::error_code ignored;
    if (usual && fs::exists(*usual, ignored))
        return usual;
    for (const fs::path& place : recovery_places(false))
        if (fs::exists(place, ignored))
            return place;
    return std::nullopt;
}

fs::path recovery_owner_file(const fs::path& recovery) {
    return fs::path(recovery).replace_extension(".owner");
}

std::optional<fs::path> recovery_owner(const fs::path& recovery) {
    const Result<std::string> text = read_file(recovery_owner_file(recovery));
    if (!text || text->empty())
        return std::nullopt;
    return fs::path(*text);
}

void add_recent_project(std::vector<fs::path>& recent_projects, fs::path path) {
    remove_path_entries(recent_projects, path);
    recent_projects.insert(recent_projects.begin(), std::move(path));
    if (recent_projects.size() > max_recent_projects)
        recent_projects.resize(max_recent_projects);
}

void remove_path_entries(std::vector<fs::path>& paths, fs::path path) {
    std::erase_if(paths, [&](const fs::path& entry) { return entry.native() == path.native(); });
}

} // namespace korvel::project
