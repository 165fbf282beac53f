#include "app/project_files/unsaved_guard.h"

#include "app/file_reading.h"
#include "app/frame_requests.h"
#include "app/history/undo.h"
#include "app/notices.h"
#include "app/project_files/opening.h"
#include "app/updates/update_notices.h"
#include "base/overloaded.h"
#include "project/file/project_paths.h"

#include <utility>

namespace korvel::app {
namespace {

void perform(const ProjectReplacement& replacing, const PendingAction& action) {
    std::visit(
        Overloaded{
            [&](const NewProject& fresh) { start_new_project(replacing, fresh.mode); },
            [&](const OpenProject&) { load_project(replacing); },
            [&](const OpenPath& open) { report_failure(replacing.toasts, open_project_file(replacing, open.path)); },
            [&](const Quit&) { replacing.guard.exit_confirmed = true; },
            [&](const RestartAfterUpdate& restart) {
                restart_after_update(replacing.guard, replacing.toasts, restart.program);
            },
        },
        action);
}

/// Whether the action ends this program.
bool ends_program(const PendingAction& action) {
    return std::holds_alternative<Quit>(action) || std::holds_alternative<RestartAfterUpdate>(action);
}

/// Lets auto-save write what it can, and tells whether the project may go without a question.
bool secure_project(const ProjectReplacement& replacing, const PendingAction& action) {
    finish_queued_saves(replacing.files());
    if (!auto_saves(replacing.settings, replacing.session, replacing.saving.file))
        return !has_unsaved_changes(replacing.project, replacing.analysis, replacing.history, replacing.saving.file);
    // Saving before the window closes leaves the user a way out when that fails.
    if (ends_program(action)) {
        replacing.guard.saved_for_exit =
            !replacing.saving.file.save_failed && report_failure(replacing.toasts, save_before_exit(replacing.files()));
        return replacing.guard.saved_for_exit;
    }
    return !has_unsaved_changes(replacing.project, replacing.analysis, replacing.history, replacing.saving.file) ||
           report_failure(replacing.toasts, save_to_existing_path(replacing.files()));
}

/// Carries out or drops the action that waited for the answer.
void carry_out(const ProjectReplacement& replacing, UnsavedAnswer answer) {
    if (!replacing.guard.pending_action)
        return;
    const PendingAction action = *std::exchange(replacing.guard.pending_action, std::nullopt);
    if (answer == UnsavedAnswer::Cancel)
        return;
    replacing.guard.discard_on_exit = answer == UnsavedAnswer::DontSave && ends_program(action);
    perform(replacing, action);
}

} // namespace

void request_action(const ProjectReplacement& replacing, PendingAction action) {
    replacing.frames.request();
    if (ends_program(action))
        replacing.stop_scans_for_exit();
    if (!secure_project(replacing, action)) {
        replacing.guard.pending_action = std::move(action);
        return;
    }
    replacing.guard.pending_action.reset();
    perform(replacing, action);
}

void open_handed_project(const ProjectReplacement& replacing, const std::filesystem::path& path) {
    if (path.extension() == sformat(".{}", project::project_extension))
        request_action(replacing, OpenPath{path});
}

void answer_unsaved_changes(const ProjectReplacement& replacing, UnsavedAnswer answer) {
    replacing.frames.request();
    if (answer == UnsavedAnswer::Save && replacing.guard.pending_action)
        save_project_blocking(replacing.files(), [replacing] { carry_out(replacing, UnsavedAnswer::Save); });
    else
        carry_out(replacing, answer);
}

} // namespace korvel::app
