#include "ui/frame/unsaved_changes_dialog.h"

#include "app/history/undo.h"
#include "app/project_files/opening.h"
#include "app/project_files/unsaved_guard.h"
#include "app/state/app_state.h"
#include "base/log.h"
#include "gui/gui.h"
#include "project/settings/settings.h"
#include "ui/hosting/window_hosting.h"

namespace korvel::ui {
namespace {

using app::UnsavedAnswer;

void question(gui::Ui& ui) {
    gui::ui_section_heading(ui, tr(windows::unsaved_changes.title));
    ui.titled_card([&] {
        ui.label(tr("You have unsaved changes. Do you want to save your project before continuing?",
                    "Certaines modifications ne sont pas enregistrées. Voulez-vous enregistrer votre projet avant de "
                    "continuer\u00a0?"));
    });
}

std::optional<UnsavedAnswer> answer_buttons(gui::Ui& ui, bool enter) {
    std::optional<UnsavedAnswer> answer;
    if (gui::tinted_button(ui, tr("Save", "Enregistrer")) || enter)
        answer = UnsavedAnswer::Save;
    if (gui::kind_button(ui, gui::StatusKind::Danger, tr("Don't Save", "Ne pas enregistrer")))
        answer = UnsavedAnswer::DontSave;
    if (gui::outlined_button(ui, tr("Cancel", "Annuler")))
        answer = UnsavedAnswer::Cancel;
    return answer;
}

} // namespace

void handle_root_close_request(gui::Ui& ui, const app::ProjectReplacement& replacing) {
    if (!ui.close_requested() || replacing.guard.exit_confirmed)
        return;
    if (replacing.guard.pending_action) {
        replacing.guard.pending_action = app::Quit{};
        ui.focus_window(Window{windows::unsaved_changes}.id());
    } else {
        log::info(
            "[handle_root_close_request] close requested: has_changes={}, auto_save_enabled={}, has_path={}",
            app::has_unsaved_changes(replacing.project, replacing.analysis, replacing.history, replacing.saving.file),
            replacing.settings.auto_save_enabled, replacing.session.project_path.has_value());
        app::request_action(replacing, app::Quit{});
    }
    if (!replacing.guard.exit_confirmed)
        ui.cancel_close();
}

void show_unsaved_changes_dialog(gui::Ui& ui, const WindowHost& host, const app::ProjectReplacement& replacing) {
    bool open = replacing.guard.pending_action.has_value();
    if (!open)
        return;
    std::optional<UnsavedAnswer> answer;
    show_dialog_window(
        ui, host, {windows::unsaved_changes}, open, [&] { question(ui); },
        [&](bool enter) { answer = answer_buttons(ui, enter); });
    if (answer || !open)
        app::answer_unsaved_changes(replacing, answer.value_or(UnsavedAnswer::Cancel));
}

} // namespace korvel::ui
