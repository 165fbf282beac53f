#include "app/project_files/unsaved_guard.h"

#include "app/history/undo.h"
#include "app/korvel_app.h"
#include "app/measurements/auto_scan.h"
#include "app/project_files/opening.h"
#include "app/updates/update_notices.h"
#include "base/overloaded.h"
#include "project/file/project_paths.h"

#include <utility>

namespace korvel::app {
namespace {

void perform(KorvelApp& app, const PendingAction& action) {
    std::visit(
        Overloaded{
            [&](const NewProject& fresh) { start_new_project(app, fresh.mode); },
            [&](const OpenProject&) { load_project(app); },
            [&](const OpenPath& open) { report_failure(app.toasts, open_project_file(app, open.path)); },
            [&](const Quit&) { app.guard.exit_confirmed = true; },
            [&](const RestartAfterUpdate& restart) { restart_after_update(app.guard, app.toasts, restart.program); },
        },
        action);
}

/// Whether the action ends this program.
bool ends_program(const PendingAction& action) {
    return std::holds_alternative<Quit>(action) || std::holds_alternative<RestartAfterUpdate>(action);
}

/// Lets auto-save write what it can, and tells whether the project may go without a question.
bool secure_project(KorvelApp& app, const PendingAction& action) {
    finish_queued_saves(app.save_context());
    if (!auto_saves(app.settings, app.session, app.saving.file))
        return !has_unsaved_changes(app.project, app.analysis, app.history, app.saving.file);
    // Saving before the window closes leaves the user a way out when that fails.
    if (ends_program(action)) {
        app.guard.saved_for_exit =
            !app.saving.file.save_failed && report_failure(app.toasts, save_before_exit(app.save_context()));
        return app.guard.saved_for_exit;
    }
    return !has_unsaved_changes(app.project, app.analysis, app.history, app.saving.file) ||
           report_failure(app.toasts, save_to_existing_path(app.save_context()));
}

/// Carries out or drops the action that waited for the answer.
void carry_out(KorvelApp& app, UnsavedAnswer answer) {
    if (!app.guard.pending_action)
        return;
    const PendingAction action = *std::exchange(app.guard.pending_action, std::nullopt);
    if (answer == UnsavedAnswer::Cancel)
        return;
    app.guard.discard_on_exit = answer == UnsavedAnswer::DontSave && ends_program(action);
    perform(app, action);
}

} // namespace

void request_action(KorvelApp& app, PendingAction action) {
    app.request_frame();
    if (ends_program(action))
        stop_auto_scans_for_exit(app.rotation_table, app.project, app.ir_sessions);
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
    if (answer == UnsavedAnswer::Save && app.guard.pending_action)
        save_project_blocking(app.save_context(), [&app] { carry_out(app, UnsavedAnswer::Save); });
    else
        carry_out(app, answer);
}

} // namespace korvel::app
