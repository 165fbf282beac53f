#include "base/language.h"
#include "base/log.h"
#include "base/overloaded.h"
#include "base/thread.h"
#include "base/unicode.h"
#include "platform/bug_report/report_service.h"
#include "platform/http.h"

#include <mutex>

namespace korvel::platform {
namespace {

const log::Target bug_report_log{"korvel::bug_report"};

constexpr auto retry_period = std::chrono::seconds(300);
constexpr std::uint32_t retry_limit = 20;

Phrase failed_to_send(const Phrase& reason) {
    return phrase("Failed to send bug report: {}", "Échec de l'envoi du rapport de bug\u00a0: {}", reason);
}

Phrase connection_and_save_failed(std::string_view support_email) {
    return phrase(
        "{}{}", "{}{}",
        Phrase("Connection and Save Failed\n==========================\n\nCannot reach the bug report server.\n\n"
               "Also failed to save report locally.\n\nPlease:\n1. Check your internet connection\n2. Ensure "
               "you have write permissions\n3. Try again or contact support directly at: ",
               "Échec de la connexion et de l'enregistrement\n============================================\n\n"
               "Impossible de joindre le serveur de rapports de bug.\n\nL'enregistrement local du rapport a "
               "également échoué.\n\nVeuillez\u00a0:\n1. Vérifier votre connexion Internet\n2. Vérifier vos "
               "droits d'écriture\n3. Réessayer ou contacter directement le support\u00a0: "),
        support_email);
}

/// Why the report did not go, as the first sentence of what the user reads.
Phrase not_sent_because(const BugReportRequestError& error) {
    if (error.kind == BugReportRequestError::Kind::Network)
        return phrase("Bug report not sent: the network is unavailable ({}).",
                      "Rapport de bug non envoyé\u00a0: le réseau est indisponible ({}).", error.text);
    if (!error.is_worth_retrying())
        return phrase("Bug report not sent: the bug report service refused it ({}).",
                      "Rapport de bug non envoyé\u00a0: le service de rapports de bug l'a refusé ({}).", error.text);
    return phrase("Bug report not sent: the bug report service answered {}.",
                  "Rapport de bug non envoyé\u00a0: le service de rapports de bug a répondu {}.", error.text);
}

/// What became of a report that did not go: cancelled, or saved and, when sending it later may work, queued.
BugReportSendOutcome keep_unsent_report(const BugReportService& service, PendingBugReport report,
                                        const BugReportRequestError& error, const std::atomic<bool>& cancelled) {
    if (error.kind == BugReportRequestError::Kind::Cancelled) {
        bug_report_log(log::Level::Info, "Bug report cancelled while it was being sent; it is not queued");
        return send_outcome::Cancelled{};
    }
    bug_report_log(log::Level::Warn, "Bug report not sent ({}), saving it locally", error.display());
    const Result<std::string> saved = save_report_locally(service.log_folder, report, service.support_email);
    if (!saved) {
        bug_report_log(log::Level::Error, "Both sending the bug report and saving it locally failed");
        return send_outcome::Failed{connection_and_save_failed(service.support_email)};
    }
    const Phrase reason = not_sent_because(error);
    const auto send_by_hand = [&] {
        return send_outcome::Failed{phrase("{}\nIt is saved in {}: please send that file to {}.",
                                           "{}\nIl est enregistré dans {}\u00a0: veuillez envoyer ce fichier à {}.",
                                           reason, *saved, service.support_email)};
    };
    if (!error.is_worth_retrying())
        return send_by_hand();
    // Another window's pass may hold the queue for as long as its sends take: Cancel stops the wait.
    const Result<std::size_t> waiting = queue_bug_report(std::move(report), cancelled);
    if (!waiting && cancelled) {
        bug_report_log(log::Level::Info, "Bug report cancelled while it waited for the queue; it is not queued");
        return send_outcome::Cancelled{};
    }
    if (!waiting)
        return send_by_hand();
    return send_outcome::Failed{
        .text = phrase("{}\nIt is saved in {} and will be sent automatically: Korvel tries again at each start and "
                       "every 5 minutes. {} report(s) waiting.",
                       "{}\nIl est enregistré dans {} et sera envoyé automatiquement\u00a0: Korvel réessaie à chaque "
                       "démarrage et toutes les 5 minutes. {} rapport(s) en attente.",
                       reason, *saved, *waiting),
        .queued = true};
}

} // namespace

BugReportSendOutcome run_bug_report_send(const BugReportService& service, std::string description,
                                         std::string reporter_email, std::optional<ProjectToAttach> project,
                                         SharedSendStage& stage, const std::atomic<bool>& cancelled) {
    bug_report_log(log::Level::Info, "Preparing to send bug report email");
    if (trim(description).empty())
        return send_outcome::Failed{
            failed_to_send(Phrase("Bug description cannot be empty", "La description du bug ne peut pas être vide"))};
    if (const std::string_view address = trim(reporter_email); address.empty() || !address.contains('@'))
        return send_outcome::Failed{failed_to_send(
            Phrase("A valid reporter email address is required", "Une adresse e-mail valide est requise"))};
    // Taken before anything else, so that what goes is what there was when the user pressed Send.
    PendingBugReport report = capture_bug_report(service, std::move(description), std::move(reporter_email));
    ProjectAttachment& attachment = report.project;
    std::optional<Phrase> not_sent_reason; // What the user reads; the report keeps it for its maker, in English.
    if (project) {
        stage.set(send_stage::WritingProject{});
        const UploadOutcome uploaded = upload_project_for_report(service, *project, stage, cancelled);
        if (std::holds_alternative<upload::Cancelled>(uploaded))
            return send_outcome::Cancelled{};
        if (const auto* not_sent = std::get_if<upload::NotSent>(&uploaded)) {
            not_sent_reason = not_sent->reason;
            attachment.not_sent_reason = not_sent->reason.en;
        } else
            attachment.uploaded = std::get<UploadedProject>(uploaded);
    }
    if (cancelled)
        return send_outcome::Cancelled{};
    stage.set(send_stage::SendingReport{});
    if (const auto sent = send_bug_report_request(service, report, &cancelled); !sent) {
        const bool uploaded = attachment.uploaded.has_value();
        BugReportSendOutcome kept = keep_unsent_report(service, std::move(report), sent.error(), cancelled);
        auto* failed = std::get_if<send_outcome::Failed>(&kept);
        // A queued report goes again as it went, with its project's upload; one sent by hand goes without it.
        if (failed && uploaded && failed->queued)
            failed->text += Phrase("\n\nThe project goes with it: it is uploaded already.",
                                   "\n\nLe projet part avec lui\u00a0: il est déjà envoyé.");
        else if (failed && uploaded)
            failed->text += Phrase("\n\nThe project was not kept: send the report again with it once the connection "
                                   "is back.",
                                   "\n\nLe projet n'a pas été gardé\u00a0: renvoyez le rapport avec lui une fois la "
                                   "connexion revenue.");
        return kept;
    }
    bug_report_log(log::Level::Info, "Bug report sent successfully");
    if (attachment.uploaded)
        return send_outcome::Sent{Phrase("Bug report and project sent. Thank you for helping improve Korvel.",
                                         "Rapport de bug et projet envoyés. Merci de contribuer à améliorer Korvel.")};
    if (not_sent_reason)
        return send_outcome::Sent{
            phrase("Bug report sent, without the project: {}. Thank you for helping improve Korvel.",
                   "Rapport de bug envoyé, sans le projet\u00a0: {}. Merci de contribuer à "
                   "améliorer Korvel.",
                   *not_sent_reason)};
    return send_outcome::Sent{Phrase("Bug report sent successfully! Thank you for helping improve Korvel.",
                                     "Rapport de bug envoyé\u00a0! Merci de contribuer à l'amélioration de Korvel.")};
}

void resend_queued_bug_reports(const BugReportService& service, ResendPass pass) {
    // The queue stays locked for the whole pass, so that two windows' passes never send one report twice.
    Result<LockedBugReportQueue> locked = LockedBugReportQueue::take();
    if (!locked) {
        bug_report_log(log::Level::Warn, "The bug report queue cannot be read: {}", locked.error());
        return;
    }
    BugReportQueueFile& queue = locked->queue();
    if (queue.reports.empty())
        return;
    const std::vector<PendingBugReport> copy = increment_bug_report_retries(queue);
    (void)locked->save();
    const bool start_up = pass == ResendPass::StartUp;
    if (start_up)
        bug_report_log(log::Level::Info, "Found {} pending bug reports on startup, attempting to send immediately",
                       copy.size());
    else
        bug_report_log(log::Level::Info, "Attempting to send {} pending bug reports", copy.size());
    std::vector<std::string> removed;
    for (const PendingBugReport& report : copy) {
        if (!start_up && report.retry_count > retry_limit) {
            bug_report_log(log::Level::Warn, "Giving up on bug report {} after {} attempts", report.id,
                           report.retry_count);
            removed.push_back(report.id);
            continue;
        }
        const auto sent = send_pending_bug_report(service, report);
        if (sent) {
            if (start_up)
                bug_report_log(log::Level::Info, "Successfully sent bug report {} on startup", report.id);
            else
                bug_report_log(log::Level::Info, "Successfully sent bug report {} on retry attempt {}", report.id,
                               report.retry_count);
            removed.push_back(report.id);
        } else if (!sent.error().is_worth_retrying()) {
            bug_report_log(log::Level::Warn, "Bug report {} was refused ({}); it is not sent again", report.id,
                           sent.error().display());
            removed.push_back(report.id);
        } else if (start_up) {
            bug_report_log(log::Level::Info, "Startup send attempt failed for bug report {}: {} (will retry later)",
                           report.id, sent.error().display());
        } else {
            bug_report_log(log::Level::Warn, "Retry attempt {} failed for bug report {}: {}", report.retry_count,
                           report.id, sent.error().display());
        }
    }
    if (!removed.empty()) {
        remove_pending_bug_reports(queue, removed);
        (void)locked->save();
    }
    if (!start_up && !queue.reports.empty())
        bug_report_log(log::Level::Info, "{} bug reports still pending", queue.reports.size());
}

void start_bug_report_queue_sender(BugReportService service) {
    static std::once_flag retry_task;
    std::call_once(retry_task, [&] {
        bug_report_log(log::Level::Info, "Starting bug report retry background task");
        // The start-up pass is this start's attempt: the first periodic one comes a period later, so that each
        // attempt counts once. Ticks are never skipped: a pass that overran is followed at once by those that fell
        // due meanwhile.
        Result<std::jthread> retry = start_thread("bug-report-retry", [service] {
            for (auto due = std::chrono::steady_clock::now() + retry_period;; due += retry_period) {
                std::this_thread::sleep_until(due);
                (void)run_guarded("bug-report-retry",
                                  [&] { resend_queued_bug_reports(service, ResendPass::Periodic); });
            }
        });
        if (retry)
            retry->detach();
        else
            bug_report_log(log::Level::Warn, "The re-sending of bug reports cannot start: {}", retry.error());
    });
    Result<std::jthread> start_up = start_thread("bug-report-resend", [service = std::move(service)] {
        (void)run_guarded("bug-report-resend", [&] { resend_queued_bug_reports(service, ResendPass::StartUp); });
    });
    if (start_up)
        start_up->detach();
}

} // namespace korvel::platform
