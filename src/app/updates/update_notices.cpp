#include "app/updates/update_notices.h"

#include "app/history/undo.h"
#include "app/korvel_app.h"
#include "base/log.h"
#include "base/overloaded.h"
#include "base/thread.h"
#include "platform/desktop_integration.h"
#include "platform/udev_rules.h"
#include "platform/updates/relaunch.h"
#include "project/version.h"

#include <unistd.h>

#include <cstdlib>

namespace korvel::app {
namespace {

constexpr double up_to_date_seconds = 5;
constexpr double check_failed_seconds = 10;
constexpr double restart_failed_seconds = 10;
constexpr auto progress_frame_interval = std::chrono::milliseconds(100);

void tell_event(KorvelApp& app, const platform::UpdateEvent& event) {
    namespace events = platform::update_event;
    const std::string& running = app.updates.update_handle->running_version();
    std::visit(
        Overloaded{
            [&](const events::UpToDate&) {
                app.toasts.success(trf("Korvel {} is up to date", "Korvel {} est à jour", running), up_to_date_seconds);
            },
            [&](const events::Found& found) {
                if (app.session.update_later == found.version.text())
                    app.session.update_later.reset();
            },
            [&](const events::Installed&) { app.updates.installed_notice_hidden = false; },
            [&](const events::CheckFailed& failed) {
                app.toasts.warning(trf("Korvel could not look for a new version: {}",
                                       "Korvel n'a pas pu rechercher de nouvelle version\u00a0: {}", tr(failed.reason)),
                                   check_failed_seconds);
            },
            [&](const events::InstallFailed& failed) {
                app.toasts.error(trf("Korvel {} was not installed: {}. This copy is as it was.",
                                     "Korvel {} n'a pas été installé\u00a0: {}. Cette copie est restée telle "
                                     "quelle.",
                                     failed.version, tr(failed.reason)),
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

void stop_updates(KorvelApp& app) {
    app.updates.update_handle.reset();
}

platform::UpdaterSettings updater_settings(const KorvelApp& app) {
    const char* service = std::getenv("KORVEL_UPDATE_SERVICE");
    return {.running_version = std::string(project::app_version),
            .service_url = service ? std::string(service) : app.settings.update_service_url,
            .public_key = app.settings.update_public_key,
            .appimage = platform::is_running_from_appimage(),
            .wake_up = app.wake_up};
}

std::optional<platform::UpdateStatus> poll_updates(KorvelApp& app) {
    UpdateNotices& updates = app.updates;
    if (!updates.update_check_started) {
        updates.update_check_started = true;
        updates.update_handle = app.start_updater ? app.start_updater(updater_settings(app)) : nullptr;
    }
    if (!updates.update_handle)
        return std::nullopt;
    for (const platform::UpdateEvent& event : platform::drain_update_events(*updates.update_handle))
        tell_event(app, event);
    platform::UpdateStatus status = platform::update_status_snapshot(*updates.update_handle);
    if (status.job)
        app.request_frame(progress_frame_interval);
    if (!status.info)
        updates.release_notes_open = false;
    return status;
}

std::optional<UpdateNotice> update_notice(const KorvelApp& app, const platform::UpdateStatus& status) {
    using Kind = UpdateNotice::Kind;
    if (status.installed) {
        if (app.updates.installed_notice_hidden)
            return std::nullopt;
        return UpdateNotice{.kind = Kind::Installed, .info = status.info, .installed = status.installed};
    }
    if (status.job && status.info)
        return UpdateNotice{.kind = Kind::InProgress, .info = status.info, .job = status.job};
    if (!status.info || app.session.update_later == status.info->version.text())
        return std::nullopt;
    return UpdateNotice{.kind = Kind::Available, .info = status.info, .refusal = status.refusal};
}

void apply_update_actions(KorvelApp& app, std::span<const UpdateAction> actions,
                          const std::optional<UpdateNotice>& notice, const platform::UpdateStatus& status) {
    UpdateNotices& updates = app.updates;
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
                app.session.update_later = status.info->version.text();
            updates.release_notes_open = false;
            break;
        case UpdateAction::WhatsNew: updates.release_notes_open = true; break;
        case UpdateAction::Stop: updates.update_handle->cancel(); break;
        case UpdateAction::RestartNow: {
            if (!status.installed)
                break;
            const RestartAfterUpdate restart{status.installed->program};
            if (!app.settings.auto_save_enabled && app.session.project_path && has_unsaved_changes(app))
                app.guard.pending_action = restart;
            else
                restart_after_update(app, restart.program);
            break;
        }
        }
    }
    if (!actions.empty())
        app.request_frame();
}

void check_for_updates_now(KorvelApp& app) {
    if (app.updates.update_handle) {
        platform::request_update_check(*app.updates.update_handle);
        return;
    }
    app.toasts.info(tr("This copy of Korvel does not look for updates: no update service is set.",
                       "Cette copie de Korvel ne recherche pas de mises à jour\u00a0: aucun service de mise à jour "
                       "n'est réglé."),
                    8.0);
}

void restart_after_update(KorvelApp& app, const std::filesystem::path& program) {
    std::error_code error;
    const bool runnable = std::filesystem::is_regular_file(program, error) && ::access(program.c_str(), X_OK) == 0;
    if (!runnable) {
        const std::string reason = trf("{} is not a program that can be started",
                                       "{} n'est pas un programme qui peut être lancé", program.string());
        log::error("[KorvelApp] Failed to relaunch after update: {}", reason);
        app.toasts.error(trf("Could not restart automatically: {}. Please restart Korvel manually.",
                             "Redémarrage automatique impossible\u00a0: {}. Veuillez redémarrer Korvel manuellement.",
                             reason),
                         restart_failed_seconds);
        return;
    }
    // The new program starts once this one has saved and let go of its window; see `run_pending_relaunch`.
    platform::relaunch_after_exit(program);
    app.guard.exit_confirmed = true;
    log::info("[KorvelApp] Restart Now: closing to start {}", program.string());
}

void note_running_version(KorvelApp& app) {
    if (app.session.last_seen_version == project::app_version)
        return;
    // A first start is an installation, not an update: there is nothing new to it yet.
    const bool updated = !app.session.last_seen_version.empty();
    app.session.last_seen_version = project::app_version;
    app.updates.whats_new_pending = updated;
}

std::optional<std::filesystem::path> appimage_prompt_due(KorvelApp& app) {
    AppImagePrompt& prompt = app.updates.appimage_prompt;
    if (std::holds_alternative<AppImagePromptUnknown>(prompt)) {
        const std::optional<std::filesystem::path> program = platform::is_running_from_appimage();
        if (program && !app.session.appimage_menu_declined && !platform::write_desktop_entry(*program))
            prompt = AppImagePromptDue{*program};
        else
            prompt = AppImagePromptNone{};
    }
    if (const auto* due = std::get_if<AppImagePromptDue>(&prompt))
        return due->program;
    return std::nullopt;
}

void accept_appimage_prompt(KorvelApp& app) {
    const std::optional<std::filesystem::path> program = appimage_prompt_due(app);
    app.updates.appimage_prompt = AppImagePromptNone{};
    if (!program)
        return;
    if (const Status added = platform::install_desktop_integration(*program); !added)
        app.toasts.error(trf("Could not add Korvel to the applications menu: {}",
                             "Impossible d'ajouter Korvel au menu des applications\u00a0: {}", added.error()));
    else
        app.toasts.success(tr("Korvel added to the applications menu", "Korvel a été ajouté au menu des applications"));
}

void decline_appimage_prompt(KorvelApp& app) {
    app.session.appimage_menu_declined = true;
    app.updates.appimage_prompt = AppImagePromptNone{};
}

void start_udev_install(KorvelApp& app) {
    auto slot = std::make_shared<UdevInstall>();
    app.updates.udev_install = slot;
    Result<std::jthread> thread = start_thread("udev-rules", [slot, wake_up = app.wake_up] {
        Status outcome = fail("the installation of the rules broke down");
        if (const Status ran = run_guarded("udev-rules", [&] { outcome = platform::install_udev_rule(); }); !ran)
            outcome = fail(ran.error());
        {
            const std::scoped_lock lock(slot->mutex);
            slot->outcome = std::move(outcome);
        }
        if (wake_up)
            wake_up();
    });
    if (!thread) {
        const std::scoped_lock lock(slot->mutex);
        slot->outcome = fail(
            trf("The installer could not start: {}", "L'installation n'a pas pu démarrer\u00a0: {}", thread.error()));
        return;
    }
    thread->detach();
}

void take_udev_install_outcome(KorvelApp& app) {
    const std::shared_ptr<UdevInstall> slot = app.updates.udev_install;
    if (!slot)
        return;
    std::optional<Status> outcome;
    {
        const std::scoped_lock lock(slot->mutex);
        outcome = slot->outcome;
    }
    if (!outcome)
        return;
    app.updates.udev_install.reset();
    if (*outcome)
        app.toasts.success(tr("The controllers are allowed: plug a controller in again if it was already connected",
                              "Les contrôleurs sont autorisés\u00a0: rebranchez un contrôleur s'il était déjà "
                              "connecté"));
    else
        app.toasts.error(outcome->error(), view::until_closed);
}

} // namespace korvel::app
