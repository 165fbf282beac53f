#include "app/project_files/project_dialogs.h"

#include "base/language.h"
#include "base/log.h"
#include "project/file/project_paths.h"

namespace korvel::app {
namespace {

platform::FileFilter project_filter() {
    return {tr("Korvel Project Files", "Fichiers projet Korvel"), {std::string(project::project_extension)}};
}

void ask_for_save_path(platform::FileDialogs& dialogs, platform::FileDialog dialog, ChosenPath chosen) {
    dialogs.save_file(dialog, [&dialogs, dialog, chosen = std::move(chosen)](platform::FileDialogs::OnePath path) {
        if (!path) {
            log::warn("[KorvelApp::save_as_new_project] Save as cancelled - no file selected");
            return;
        }
        const project::SaveTarget target = project::project_save_target(*path);
        if (!target.ask_again)
            return chosen(target.path);
        log::info("[pick_project_save_path] {} exists: asking again", target.path);
        platform::FileDialog again = dialog;
        again.folder = target.path.parent_path();
        again.file_name = target.path.filename();
        ask_for_save_path(dialogs, std::move(again), chosen);
    });
}

} // namespace

void pick_project_to_open(platform::FileDialogs& dialogs, ChosenPath chosen) {
    dialogs.pick_file({.filters = {project_filter(), {tr("All files", "Tous les fichiers"), {"*"}}}},
                      [chosen = std::move(chosen)](platform::FileDialogs::OnePath path) {
                          if (path)
                              chosen(std::move(*path));
                          else
                              log::warn("Project load cancelled - no file selected");
                      });
}

void pick_project_save_path(platform::FileDialogs& dialogs, ChosenPath chosen) {
    const platform::FileDialog dialog{.filters = {project_filter()},
                                      .file_name = std::string(project::default_project_file_name)};
    ask_for_save_path(dialogs, dialog, std::move(chosen));
}

} // namespace korvel::app
