#include "ui/services/update_notices.h"

#include "base/overloaded.h"
#include "gui/gui.h"
#include "platform/documentation.h"
#include "project/version.h"
#include "ui/services/release_notes_window.h"

#include <algorithm>
#include <vector>

namespace korvel::ui {
namespace {

using app::UpdateAction;
using app::UpdateNotice;

constexpr gui::Margin notice_margin{10, 10, 7, 9};
constexpr float edge_offset_x = 10;
constexpr float edge_offset_y = 20;
constexpr float icon_size = 16;
constexpr float notice_max_width = 380;
constexpr float progress_reserve = 190;
constexpr float least_progress_width = 80;
constexpr std::string_view whats_new_page = "release-notes/";

/// "2.1 of 12.3 MB"; under a megabyte in all, "12.0 of 81.9 kB", so that a small download does not read 0.0 of 0.0.
std::string download_progress_text(std::uint64_t received, std::optional<std::uint64_t> total) {
    constexpr double megabyte = 1e6;
    constexpr double kilobyte = 1e3;
    const bool small = total ? *total < megabyte : received < megabyte;
    const double unit = small ? kilobyte : megabyte;
    const double received_units = static_cast<double>(received) / unit;
    if (!total)
        return small ? trf("{:.1} kB", "{:.1} ko", received_units) : trf("{:.1} MB", "{:.1} Mo", received_units);
    const double total_units = static_cast<double>(*total) / unit;
    return small ? trf("{:.1} of {:.1} kB", "{:.1} sur {:.1} ko", received_units, total_units)
                 : trf("{:.1} of {:.1} MB", "{:.1} sur {:.1} Mo", received_units, total_units);
}

/// A small floating window in a corner of the main window.
void corner_notice(gui::Ui& ui, gui::Id id, gui::Anchor corner, gui::Body body) {
    const gui::Vec2 window = ui.window_info().size;
    const gui::Vec2 position{corner.x > 0.5f ? window.x - edge_offset_x : edge_offset_x, window.y - edge_offset_y};
    const gui::OverlayOptions options{.position = position,
                                      .pivot = corner,
                                      .layout = {.flow = gui::Flow::Down,
                                                 .max_width = notice_max_width,
                                                 .frame = gui::popup_frame(ui.themed_text_style(), notice_margin)}};
    const gui::Response card = ui.overlay(id, options, body);
    if (corner.x > 0.5f)
        ui.keep_toasts_above(card.rect);
}

std::string_view refusal_text(platform::InstallRefusal refusal) {
    switch (refusal) {
    case platform::InstallRefusal::None: return {};
    case platform::InstallRefusal::NotAppImage:
        return tr("This copy does not install updates: get the new version where this one came from",
                  "Cette copie n'installe pas les mises à jour\u00a0: prenez la nouvelle version là où vous avez eu "
                  "celle-ci");
    case platform::InstallRefusal::NoKey:
        return tr("No update key is set, so the new version is shown but not installed",
                  "Aucune clé de mise à jour n'est réglée\u00a0: la nouvelle version est montrée, pas installée");
    case platform::InstallRefusal::NoBuild:
        return tr("The update service has no build of it for this system",
                  "Le service de mise à jour n'en a pas de version pour ce système");
    }
    return {};
}

std::optional<UpdateAction> available_controls(gui::Ui& ui, const UpdateNotice& notice) {
    std::optional<UpdateAction> action;
    ui.row([&] {
        if (notice.refusal == platform::InstallRefusal::None) {
            if (gui::tinted_button(ui, tr("Install", "Installer"))
                    .on_hover_help(tr("Downloads it, checks its signature and puts it in place of this copy; Korvel "
                                      "restarts when you say",
                                      "La télécharge, vérifie sa signature et la met à la place de cette copie ; "
                                      "Korvel redémarre quand vous le décidez"),
                                   "updating"))
                action = UpdateAction::Install;
        }
        if (ui.button(tr("Later", "Plus tard"))
                .tooltip(tr("Not offered again by itself until a newer version is published; Help > Check for "
                            "updates… offers it again",
                            "N'est plus proposée d'elle-même avant la publication d'une version plus récente ; Aide > "
                            "Rechercher les mises à jour… la propose de nouveau")))
            action = UpdateAction::Later;
        if (notice.info && notice.info->notes &&
            ui.button(tr("What's new", "Nouveautés"))
                .tooltip(tr("Its release notes, in a window", "Ses notes de version, dans une fenêtre")))
            action = UpdateAction::WhatsNew;
    });
    if (const std::string_view refusal = refusal_text(notice.refusal); !refusal.empty())
        gui::ui_hint_label(ui, refusal);
    return action;
}

std::optional<UpdateAction> progress_controls(gui::Ui& ui, const platform::UpdateJob& job) {
    namespace steps = platform::update_job;
    std::optional<UpdateAction> action;
    ui.row([&] {
        std::visit(
            Overloaded{
                [&](const steps::Downloading& downloading) {
                    const float width = std::max(ui.available_width() - progress_reserve, least_progress_width);
                    const bool known = downloading.total && *downloading.total > 0;
                    const double fraction = known ? std::min(1.0, static_cast<double>(downloading.received) /
                                                                      static_cast<double>(*downloading.total))
                                                  : 0.0;
                    gui::themed_progress_bar(ui, fraction, {.width = width, .animate = !downloading.total.has_value()});
                    ui.label(download_progress_text(downloading.received, known ? downloading.total : std::nullopt));
                },
                [&](const steps::Checking&) {
                    gui::spinner(ui);
                    ui.label(tr("Checking the new version…", "Vérification de la nouvelle version…"));
                },
                [&](const steps::PuttingInPlace&) {
                    gui::spinner(ui);
                    ui.label(tr("Putting it in place…", "Mise en place…"));
                },
            },
            job);
        if (!std::holds_alternative<steps::PuttingInPlace>(job) &&
            ui.button(tr("Stop", "Arrêter")).tooltip(tr("This copy stays as it is", "Cette copie reste telle quelle")))
            action = UpdateAction::Stop;
    });
    return action;
}

std::optional<UpdateAction> installed_controls(gui::Ui& ui) {
    std::optional<UpdateAction> action;
    ui.row([&] {
        if (gui::tinted_button(ui, tr("Restart now", "Redémarrer"))
                .tooltip(tr("Saves as Korvel does when it quits (the changes not saved asked about first when "
                            "auto-save is off) and opens the new version",
                            "Enregistre comme Korvel le fait en quittant (les modifications non enregistrées sont "
                            "demandées d'abord si l'enregistrement automatique est désactivé) et ouvre la nouvelle "
                            "version")))
            action = UpdateAction::RestartNow;
        if (ui.button(tr("Later", "Plus tard"))
                .tooltip(tr("The new version opens at the next launch", "La nouvelle version s'ouvre au prochain "
                                                                        "lancement")))
            action = UpdateAction::Later;
    });
    return action;
}

/// The card in the bottom-right corner, and the button clicked in it.
std::optional<UpdateAction> show_update_notice(gui::Ui& ui, const UpdateNotice& notice) {
    using Kind = UpdateNotice::Kind;
    std::optional<UpdateAction> action;
    corner_notice(ui, "##update_notice", gui::anchor::bottom_right, [&] {
        const gui::ThemePalette& theme = ui.themed_text_style();
        const bool installed = notice.kind == Kind::Installed;
        ui.row([&] {
            ui.label(installed ? "✔" : "ℹ", {.size = icon_size, .color = installed ? theme.success : theme.info});
            ui.column([&] {
                const std::string version = notice.version();
                const std::string headline =
                    notice.kind == Kind::Available ? trf("Korvel {} is available", "Korvel {} est disponible", version)
                    : notice.kind == Kind::InProgress
                        ? trf("Korvel {} is being installed", "Installation de Korvel {}", version)
                        : trf("Korvel {} is installed", "Korvel {} est installé", version);
                ui.label(headline, {.color = theme.foreground()});
                ui.label(installed ? std::string(tr("Restart Korvel to open it", "Redémarrez Korvel pour l'ouvrir"))
                                   : trf("This copy: {}", "Cette copie\u00a0: {}", project::app_version),
                         {.color = theme.text_muted});
                ui.space(4);
                switch (notice.kind) {
                case Kind::Available: action = available_controls(ui, notice); break;
                case Kind::InProgress: action = progress_controls(ui, *notice.job); break;
                case Kind::Installed: action = installed_controls(ui); break;
                }
            });
        });
    });
    return action;
}

void whats_new_notification(gui::Ui& ui, platform::Documentation& documentation, app::UpdateNotices& updates) {
    corner_notice(ui, "##whats_new_notification", gui::anchor::bottom_right, [&] {
        const bool dismissed =
            gui::notice_row(ui, trf("Korvel updated to v{}", "Korvel mis à jour en v{}", project::app_version));
        if (gui::tinted_button(ui, tr("See what's new", "Voir les nouveautés"))
                .tooltip(tr("Open the release notes in your web browser.",
                            "Ouvrir les notes de version dans votre navigateur."))) {
            documentation.open(whats_new_page);
            updates.whats_new_pending = false;
        }
        if (dismissed)
            updates.whats_new_pending = false;
    });
}

void appimage_menu_prompt(gui::Ui& ui, app::UpdateNotices& updates, app::SessionState& session, view::Toasts& toasts) {
    corner_notice(ui, "##appimage_menu_notification", gui::anchor::bottom_left, [&] {
        const bool dismissed =
            gui::notice_row(ui, tr("Add Korvel to your applications?", "Ajouter Korvel à vos applications\u00a0?"));
        gui::ui_hint_label(ui, tr("Korvel then appears in the applications menu, and .kvl projects open in Korvel when "
                                  "you double-click them.",
                                  "Korvel apparaît alors dans le menu des applications, et les projets .kvl s'ouvrent "
                                  "dans Korvel d'un double-clic."));
        if (gui::tinted_button(ui, tr("Add to applications", "Ajouter aux applications")))
            app::accept_appimage_prompt(updates, session, toasts);
        else if (dismissed)
            app::decline_appimage_prompt(updates, session);
    });
}

} // namespace

void show_update_and_desktop_notices(gui::Ui& ui, const WindowHost& host, const app::UpdateContext& context,
                                     platform::Documentation& documentation) {
    app::UpdateNotices& updates = context.updates;
    app::note_running_version(updates, context.session);
    app::take_udev_install_outcome(updates, context.toasts);
    bool card_shown = false;
    if (const std::optional<platform::UpdateStatus> status = app::poll_updates(context)) {
        std::vector<UpdateAction> actions;
        const std::optional<UpdateNotice> notice = app::update_notice(updates, context.session, *status);
        if (status->info && updates.release_notes_open) {
            const ReleaseNotesOutcome notes = show_release_notes_window(ui, host, *status->info, status->refusal);
            if (!notes.open || notes.action)
                updates.release_notes_open = false;
            if (notes.action)
                actions.push_back(*notes.action);
        }
        if (notice) {
            card_shown = true;
            if (const std::optional<UpdateAction> action = show_update_notice(ui, *notice))
                actions.push_back(*action);
        }
        app::apply_update_actions(context, actions, notice, *status);
    }
    // A copy of the manual without release notes would only show that the page is missing.
    if (updates.whats_new_pending && !documentation.has_page(whats_new_page))
        updates.whats_new_pending = false;
    if (updates.whats_new_pending) {
        if (!card_shown)
            whats_new_notification(ui, documentation, updates);
        return;
    }
    if (app::appimage_prompt_due(updates, context.session))
        appimage_menu_prompt(ui, updates, context.session, context.toasts);
}

} // namespace korvel::ui
