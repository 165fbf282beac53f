#include "app/project_files/project_dialogs.h"

#include "base/language.h"
#include "base/log.h"
#include "project/file/project_paths.h"

namespace korvel::app {
namespace {

platform::FileFilter project_filter() {
    return {tr("Korvel Project Files", "Fichiers projet Korvel"), {std::string(project::project_extension)}};
}

} // namespace

std::optional<std::filesystem::path> pick_project_to_open(platform::FileDialogs& dialogs) {
    return dialogs.pick_file({.filters = {project_filter(), {tr("All files", "Tous les fichiers"), {"*"}}}});
}

std::optional<std::filesystem::path> pick_project_save_path(platform::FileDialogs& dialogs) {
    platform::FileDialog dialog{.filters = {project_filter()},
                                .file_name = std::string(project::default_project_file_name)};
    while (const std::optional<std::filesystem::path> chosen = dialogs.save_file(dialog)) {
        const project::SaveTarget target = project::project_save_target(*chosen);
        if (!target.ask_again)
            return target.path;
        log::info("[pick_project_save_path] {} exists: asking again", target.path);
        dialog.folder = target.path.parent_path();
        dialog.file_name = target.path.filename();
    }
    return std::nullopt;
}

} // namespace korvel::app
