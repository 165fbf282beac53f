#include "app/project_files/unsaved_guard.h"

#include "app/history/undo.h"
#include "app/korvel_app.h"
#include "app/project_files/opening.h"
#include "base/overloaded.h"
#include "project/file/project_paths.h"

#include <utility>

namespace korvel::app {
namespace {

void perform(KorvelApp& app, const PendingAction& action) {
    std::visit(Overloaded{
                   [&](const NewProject& fresh) { start_new_project(app, fresh.mode); },
                   [&](const OpenProject&) { load_project(app); },
                   [&](const OpenPath& open) { report_failure(app.toasts, load_project_from_path(app, open.path)); },
                   [&](const Quit&) { app.guard.exit_confirmed = true; },
               },
               action);
}

/// Lets auto-save write what it can, and tells whether the project may go without a question.
bool secure_project(KorvelApp& app, const PendingAction& action) {
    finish_queued_saves(app);
    if (!auto_saves(app))
        return !has_unsaved_changes(app);
    // Saving before the window closes leaves the user a way out when that fails.
    if (std::holds_alternative<Quit>(action)) {
        app.guard.saved_for_exit = !app.saving.file.save_failed && report_failure(app.toasts, save_before_exit(app));
        return app.guard.saved_for_exit;
    }
    return !has_unsaved_changes(app) || save_project_blocking(app);
}

} // namespace

void request_action(KorvelApp& app, PendingAction action) {
    app.request_frame();
    if (!secure_project(app, action)) {
        app.guard.pending_action = std::move(action);
        return;
    }
    app.guard.pending_action.reset();
    perform(app, action);
}

void open_handed_project(KorvelApp& app, const std::filesystem::path& path) {
    if (path.extension() == sformat(".{}", project::project_extension))
        request_action(app, OpenPath{path});
}

void answer_unsaved_changes(KorvelApp& app, UnsavedAnswer answer) {
    app.request_frame();
    if (!app.guard.pending_action || (answer == UnsavedAnswer::Save && !save_project_blocking(app)))
        return;
    const PendingAction action = *std::exchange(app.guard.pending_action, std::nullopt);
    if (answer == UnsavedAnswer::Cancel)
        return;
    app.guard.discard_on_exit = answer == UnsavedAnswer::DontSave && std::holds_alternative<Quit>(action);
    perform(app, action);
}

} // namespace korvel::app
