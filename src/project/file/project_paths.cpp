#include "project/file/project_paths.h"

#include "base/folders.h"
#include "base/log.h"

#include <strings.h>

namespace korvel::project {

namespace fs = std::filesystem;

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
    return folder ? std::optional(*folder / "recovered_session.kvl") : std::nullopt;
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
