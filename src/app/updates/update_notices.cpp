#include "app/updates/update_notices.h"

#include "app/frame_requests.h"
#include "app/history/undo.h"
#include "app/project_files/unsaved_guard.h"
#include "app/state/app_state.h"
#include "base/log.h"
#include "base/overloaded.h"
#include "base/thread.h"
#include "platform/desktop_integration.h"
#include "platform/udev_rules.h"
#include "platform/updates/relaunch.h"
#include "project/version.h"
#include "view/toasts.h"

#include <unistd.h>

#include <cstdlib>

namespace korvel::app {
namespace {

constexpr double up_to_date_seconds = 5;
constexpr double check_failed_seconds = 10;
constexpr double restart_failed_seconds = 10;
constexpr auto progress_frame_interval = std::chrono::milliseconds(100);

void tell_event(const UpdateContext& context, const platform::UpdateEvent& event) {
    namespace events = platform::update_event;
    const std::string& running = context.updates.update_handle->running_version();
    std::visit(Overloaded{
                   [&](const events::UpToDate&) {
                       context.toasts.about_korvel().success(
                           phrase("Korvel {} is up to date", "Korvel {} est à jour", running), up_to_date_seconds);
                   },
                   [&](const events::Found& found) {
                       if (context.session.update_later == found.version.text())
                           context.session.update_later.reset();
                   },
                   [&](const events::Installed&) { context.updates.installed_notice_hidden = false; },
                   [&](const events::CheckFailed& failed) {
                       context.toasts.about_korvel().warning(
                           phrase("Korvel could not look for a new version: {}",
                                  "Korvel n'a pas pu rechercher de nouvelle version\u00a0: {}", failed.reason),
                           check_failed_seconds);
                   },
                   [&](const events::InstallFailed& failed) {
                       context.toasts.about_korvel().error(
                           phrase("Korvel {} was not installed: {}. This copy is as it was.",
                                  "Korvel {} n'a pas été installé\u00a0: {}. Cette copie est restée telle "
                                  "quelle.",
                                  failed.version, failed.reason),
                           view::until_closed);
                   },
               },
               event);
}

} // namespace

bool UdevInstall::finished() const {
    const std::scoped_lock lock(mutex);
    return outcome.has_value();
}

std::string UpdateNotice::version() const {
    if (kind == Kind::Installed && installed)
        return installed->version;
    return info ? info->version.text() : std::string();
}

void stop_updates(UpdateNotices& updates) {
    updates.update_handle.reset();
}

platform::UpdaterSettings updater_settings(const project::Settings& settings, WakeUp wake_up) {
    const char* service = std::getenv("KORVEL_UPDATE_SERVICE");
    return {.running_version = std::string(project::app_version),
            .service_url = service ? std::string(service) : settings.update_service_url,
            .public_key = settings.update_public_key,
            .appimage = platform::is_running_from_appimage(),
            .wake_up = std::move(wake_up)};
}

std::optional<platform::UpdateStatus> poll_updates(UpdateContext context) {
    UpdateNotices& updates = context.updates;
    if (!updates.update_check_started) {
        updates.update_check_started = true;
        updates.update_handle = context.start_updater
                                    ? context.start_updater(updater_settings(context.settings, context.wake_up))
                                    : nullptr;
    }
    if (!updates.update_handle)
        return std::nullopt;
    for (const platform::UpdateEvent& event : platform::drain_update_events(*updates.update_handle))
        tell_event(context, event);
    platform::UpdateStatus status = platform::update_status_snapshot(*updates.update_handle);
    if (status.job)
        context.frames.request(progress_frame_interval);
    if (!status.info)
        updates.release_notes_open = false;
    return status;
}

std::optional<UpdateNotice> update_notice(const UpdateNotices& updates, const SessionState& session,
                                          const platform::UpdateStatus& status) {
    using Kind = UpdateNotice::Kind;
    if (status.installed) {
        if (updates.installed_notice_hidden)
            return std::nullopt;
        return UpdateNotice{.kind = Kind::Installed, .info = status.info, .installed = status.installed};
    }
    if (status.job && status.info)
        return UpdateNotice{.kind = Kind::InProgress, .info = status.info, .job = status.job};
    if (!status.info || session.update_later == status.info->version.text())
        return std::nullopt;
    return UpdateNotice{.kind = Kind::Available, .info = status.info, .refusal = status.refusal};
}

void apply_update_actions(UpdateContext context, std::span<const UpdateAction> actions,
                          const std::optional<UpdateNotice>& notice, const platform::UpdateStatus& status) {
    UpdateNotices& updates = context.updates;
    if (!updates.update_handle)
        return;
    for (const UpdateAction action : actions) {
        switch (action) {
        case UpdateAction::Install: platform::start_update_download(*updates.update_handle); break;
        case UpdateAction::Later:
            if (notice && notice->kind == UpdateNotice::Kind::Installed) {
                updates.installed_notice_hidden = true;
                break;
            }
            if (status.info)
                context.session.update_later = status.info->version.text();
            updates.release_notes_open = false;
            break;
        case UpdateAction::WhatsNew: updates.release_notes_open = true; break;
        case UpdateAction::Stop: updates.update_handle->cancel(); break;
        case UpdateAction::RestartNow: {
            if (!status.installed)
                break;
            const RestartAfterUpdate restart{status.installed->program};
            if (!context.settings.auto_save_enabled && context.session.project_path &&
                has_unsaved_changes(context.project, context.analysis, context.history, context.file))
                context.guard.pending_action = restart;
            else
                restart_after_update(context.guard, context.toasts, restart.program);
            break;
        }
        }
    }
    if (!actions.empty())
        context.frames.request();
}

void check_for_updates_now(const UpdateNotices& updates, view::Toasts& toasts) {
    if (updates.update_handle) {
        platform::request_update_check(*updates.update_handle);
        return;
    }
    toasts.about_korvel().info(
        Phrase("This copy of Korvel does not look for updates: no update service is set.",
               "Cette copie de Korvel ne recherche pas de mises à jour\u00a0: aucun service de mise à jour "
               "n'est réglé."),
        8.0);
}

void restart_after_update(UnsavedGuard& guard, view::Toasts& toasts, const std::filesystem::path& program) {
    std::error_code error;
    const bool runnable = std::filesystem::is_regular_file(program, error) && ::access(program.c_str(), X_OK) == 0;
    if (!runnable) {
        const Phrase reason = phrase("{} is not a program that can be started",
                                     "{} n'est pas un programme qui peut être lancé", program.string());
        log::error("[KorvelApp] Failed to relaunch after update: {}", reason.en);
        toasts.about_korvel().error(
            phrase("Could not restart automatically: {}. Please restart Korvel manually.",
                   "Redémarrage automatique impossible\u00a0: {}. Veuillez redémarrer Korvel manuellement.", reason),
            restart_failed_seconds);
        return;
    }
    // The new program starts once this one has saved and let go of its window; see `run_pending_relaunch`.
    platform::relaunch_after_exit(program);
    guard.exit_confirmed = true;
    log::info("[KorvelApp] Restart Now: closing to start {}", program.string());
}

void note_running_version(UpdateNotices& updates, SessionState& session) {
    if (session.last_seen_version == project::app_version)
        return;
    // A first start is an installation, not an update: there is nothing new to it yet.
    const bool updated = !session.last_seen_version.empty();
    session.last_seen_version = project::app_version;
    updates.whats_new_pending = updated;
}

std::optional<std::filesystem::path> appimage_prompt_due(UpdateNotices& updates, const SessionState& session) {
    AppImagePrompt& prompt = updates.appimage_prompt;
    if (std::holds_alternative<AppImagePromptUnknown>(prompt)) {
        const std::optional<std::filesystem::path> program = platform::is_running_from_appimage();
        if (program && !session.appimage_menu_declined && !platform::write_desktop_entry(*program))
            prompt = AppImagePromptDue{*program};
        else
            prompt = AppImagePromptNone{};
    }
    if (const auto* due = std::get_if<AppImagePromptDue>(&prompt))
        return due->program;
    return std::nullopt;
}

void accept_appimage_prompt(UpdateNotices& updates, const SessionState& session, view::Toasts& toasts) {
    const std::optional<std::filesystem::path> program = appimage_prompt_due(updates, session);
    updates.appimage_prompt = AppImagePromptNone{};
    if (!program)
        return;
    if (const Status added = platform::install_desktop_integration(*program); !added)
        toasts.about_korvel().error(phrase("Could not add Korvel to the applications menu: {}",
                                           "Impossible d'ajouter Korvel au menu des applications\u00a0: {}",
                                           added.error()));
    else
        toasts.about_korvel().success(
            Phrase("Korvel added to the applications menu", "Korvel a été ajouté au menu des applications"));
}

void decline_appimage_prompt(UpdateNotices& updates, SessionState& session) {
    session.appimage_menu_declined = true;
    updates.appimage_prompt = AppImagePromptNone{};
}

void start_udev_install(UpdateNotices& updates, WakeUp wake_up) {
    auto slot = std::make_shared<UdevInstall>();
    updates.udev_install = slot;
    Result<std::jthread> thread = start_thread("udev-rules", [slot, wake_up = std::move(wake_up)] {
        PhraseStatus outcome =
            fail(Phrase("the installation of the rules broke down", "l'installation des règles s'est interrompue"));
        if (const Status ran = run_guarded("udev-rules", [&] { outcome = platform::install_udev_rule(); }); !ran)
            outcome = fail(Phrase::same(ran.error()));
        {
            const std::scoped_lock lock(slot->mutex);
            slot->outcome = std::move(outcome);
        }
        if (wake_up)
            wake_up();
    });
    if (!thread) {
        const std::scoped_lock lock(slot->mutex);
        slot->outcome = fail(phrase("The installer could not start: {}", "L'installation n'a pas pu démarrer\u00a0: {}",
                                    thread.error()));
        return;
    }
    thread->detach();
}

void take_udev_install_outcome(UpdateNotices& updates, view::Toasts& toasts) {
    const std::shared_ptr<UdevInstall> slot = updates.udev_install;
    if (!slot)
        return;
    std::optional<PhraseStatus> outcome;
    {
        const std::scoped_lock lock(slot->mutex);
        outcome = slot->outcome;
    }
    if (!outcome)
        return;
    updates.udev_install.reset();
    if (*outcome)
        toasts.about_korvel().success(
            Phrase("The controllers are allowed: plug a controller in again if it was already connected",
                   "Les contrôleurs sont autorisés\u00a0: rebranchez un contrôleur s'il était déjà "
                   "connecté"));
    else
        toasts.about_korvel().error(outcome->error(), view::until_closed);
}

} // namespace korvel::app
