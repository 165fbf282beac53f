#include "ui/services/bug_report_window.h"

#include "base/files.h"
#include "base/overloaded.h"
#include "gui/gui.h"
#include "ui/hosting/window_hosting.h"

#include <cmath>

namespace korvel::ui {
namespace {

constexpr float progress_width = 120;

/// Why the report's choices are greyed while it goes.
constexpr Text report_being_sent{"Wait until the report is sent, or cancel it.",
                                 "Attendez que le rapport soit envoyé, ou annulez-le."};

void auto_include_list(gui::Ui& ui) {
    gui::indented(ui, [&] {
        for (const Text& item : {Text{"• System information (OS, hardware, host name, Korvel version)",
                                      "• Informations système (OS, matériel, nom de la machine, version de Korvel)"},
                                 Text{"• Application log file", "• Fichier journal de l'application"},
                                 Text{"• Current timestamp", "• Horodatage actuel"}})
            gui::ui_hint_label(ui, tr(item));
    });
}

void project_row(gui::Ui& ui, app::BugReportForm& form, const app::ProjectOffer& offer) {
    ui.row([&] {
        ui.enabled_if(!form.active_send, tr(report_being_sent), [&] {
            gui::toggle_switch(ui, form.include_project)
                .on_hover_help(tr("The whole project, its measurements included, to reproduce the bug. It goes only "
                                  "to the report service of the settings, for this report alone, and never into the "
                                  "copy saved for e-mail; how long it is kept there is that service's rule.",
                                  "Le projet entier, mesures comprises, pour reproduire le bug. Il ne va qu'au service "
                                  "de rapports des réglages, pour ce rapport seulement, et jamais dans la copie "
                                  "enregistrée pour l'e-mail\u00a0; sa durée de conservation dépend de ce service."),
                               "troubleshooting#bug-reports");
        });
        ui.label(offer.size_bytes
                     ? trf("Attach the project ({})", "Joindre le projet ({})", byte_count_text(*offer.size_bytes))
                     : std::string(tr("Attach the project", "Joindre le projet")));
    });
}

void form_fields(gui::Ui& ui, app::BugReportForm& form, app::BugReportWindow& window, const app::SessionState& session,
                 const project::Project& project) {
    const float width = gui::unbounded;
    ui.label(tr("Your email address (so we can follow up with you):",
                "Votre adresse e-mail (pour que nous puissions vous répondre)\u00a0:"));
    gui::text_field(ui, window.reporter_email, {.hint = "you@example.com", .width = width});
    ui.space(6);
    ui.label(tr("Please describe the bug you encountered:", "Décrivez le bug rencontré\u00a0:"));
    gui::text_field(ui, form.description,
                    {.hint = tr("Describe what you were doing when the bug occurred, what you expected to happen, "
                                "and what actually happened...",
                                "Décrivez ce que vous faisiez quand le bug est survenu, ce que vous attendiez et ce "
                                "qui s'est réellement passé..."),
                     .width = width,
                     .rows = 10});
    ui.space(6);
    gui::ui_hint_label(ui, tr("The following will be included automatically:", "Seront joints automatiquement\u00a0:"));
    auto_include_list(ui);
    if (const std::optional<app::ProjectOffer> offer = app::project_offer(session, project)) {
        ui.space(6);
        project_row(ui, form, *offer);
    } else {
        form.include_project = false;
    }
}

void sending_progress(gui::Ui& ui, const app::BugReportSend& send) {
    namespace stages = platform::send_stage;
    gui::spinner(ui);
    if (send.cancel_requested) {
        ui.label(tr("Cancelling…", "Annulation…"));
        return;
    }
    std::visit(Overloaded{
                   [&](const stages::Preparing&) { ui.label(tr("Preparing the report…", "Préparation du rapport…")); },
                   [&](const stages::WritingProject&) { ui.label(tr("Writing the project…", "Écriture du projet…")); },
                   [&](const stages::UploadingProject& uploading) {
                       const float fraction = uploading.total == 0 ? 0.0f
                                                                   : static_cast<float>(uploading.sent) /
                                                                         static_cast<float>(uploading.total);
                       ui.label(trf("Sending the project… {} %", "Envoi du projet… {} %",
                                    static_cast<std::uint64_t>(std::lround(fraction * 100.0f))));
                       gui::themed_progress_bar(ui, fraction, {.width = progress_width});
                   },
                   [&](const stages::SendingReport&) { ui.label(tr("Sending the report…", "Envoi du rapport…")); },
               },
               send.stage.get());
}

void footer(gui::Ui& ui, app::BugReportForm& form, const app::BugReportWindow& window) {
    const bool can_send =
        app::email_is_valid(window.reporter_email) && app::description_is_valid(form.description) && !form.active_send;
    // The footer lays its items out from the right.
    if (gui::tinted_button(ui, tr("Send Report", "Envoyer"), can_send)
            .tooltip(app::send_report_hover_text(form, window))
            .disabled_tooltip(app::send_report_hover_text(form, window)))
        form.send_requested = true;
    if (ui.button(tr("Cancel", "Annuler"))) {
        if (form.active_send)
            form.active_send->cancel_requested = true;
        else {
            form.open = false;
            form.description.clear();
        }
    }
    if (form.active_send)
        sending_progress(ui, *form.active_send);
}

} // namespace

void show_bug_report_window(gui::Ui& ui, const WindowHost& host, const app::BugReportContext& context,
                            view::Toasts& toasts, app::FrameRequests& frames) {
    app::poll_bug_report_send(context.form, context.window, toasts, frames);
    app::BugReportForm& form = context.form;
    if (form.open) {
        bool open = true;
        show_dialog_window(
            ui, host, {windows::bug_report}, open,
            [&] {
                gui::ui_section_heading(ui, tr("Report a Bug", "Signaler un bug"));
                gui::themed_scroll_body(ui, [&] {
                    ui.titled_card([&] { form_fields(ui, form, context.window, context.session, context.project); });
                });
            },
            [&](bool) { footer(ui, form, context.window); });
        if (!open)
            app::close_bug_report_window(form);
    }
    if (std::exchange(form.send_requested, false))
        if (const std::optional<Phrase> failed = app::spawn_bug_report_send(context))
            toasts.about_korvel().error(*failed, app::bug_report_failure_seconds);
}

} // namespace korvel::ui
