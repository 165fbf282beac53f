#include "base/language.h"
#include "base/log.h"
#include "base/overloaded.h"
#include "base/thread.h"
#include "base/unicode.h"
#include "platform/bug_report/report_service.h"

#include <mutex>

namespace korvel::platform {
namespace {

const log::Target bug_report_log{"korvel::bug_report"};

constexpr auto retry_period = std::chrono::seconds(300);
constexpr std::uint32_t retry_limit = 20;

std::string connection_and_save_failed(std::string_view support_email) {
    return sformat(
        "{}{}",
        tr("Connection and Save Failed\n==========================\n\nCannot reach the bug report server.\n\n"
           "Also failed to save report locally.\n\nPlease:\n1. Check your internet connection\n2. Ensure "
           "you have write permissions\n3. Try again or contact support directly at: ",
           "Échec de la connexion et de l'enregistrement\n============================================\n\n"
           "Impossible de joindre le serveur de rapports de bug.\n\nL'enregistrement local du rapport a "
           "également échoué.\n\nVeuillez\u00a0:\n1. Vérifier votre connexion Internet\n2. Vérifier vos "
           "droits d'écriture\n3. Réessayer ou contacter directement le support\u00a0: "),
        support_email);
}

/// Sends the report, or saves and queues it when it cannot go; the text of what went wrong.
Status send_bug_report(const BugReportService& service, std::string_view description, std::string_view reporter_email,
                       const ProjectAttachment& attachment) {
    bug_report_log(log::Level::Info, "Preparing to send bug report email");
    if (trim(description).empty())
        return fail(tr("Bug description cannot be empty", "La description du bug ne peut pas être vide"));
    if (const std::string_view address = trim(reporter_email); address.empty() || !address.contains('@'))
        return fail(tr("A valid reporter email address is required", "Une adresse e-mail valide est requise"));
    bug_report_log(log::Level::Info, "Collecting system information");
    const std::string system_info = collect_system_info(service.version, service.audio);
    bug_report_log(log::Level::Info, "Reading log file contents");
    std::string log_contents;
    if (Result<std::string> log = read_log_file(service.log_folder)) {
        bug_report_log(log::Level::Info, "Successfully read {} bytes from log file", log->size());
        log_contents = std::move(*log);
    } else {
        bug_report_log(log::Level::Warn, "Failed to read log file: {}", log.error());
        log_contents = sformat("Failed to read log file: {}", log.error());
    }
    const auto sent =
        send_bug_report_request(service, description, reporter_email, system_info, log_contents, attachment);
    if (sent) {
        bug_report_log(log::Level::Info, "Bug report sent successfully");
        return {};
    }
    bug_report_log(log::Level::Warn, "Bug report not sent ({}), saving it locally and queueing it for retry",
                   sent.error().display());
    const Result<std::string> saved = save_report_locally(service.log_folder, description, reporter_email, system_info,
                                                          log_contents, service.support_email);
    if (!saved) {
        bug_report_log(log::Level::Error, "Both sending the bug report and saving it locally failed");
        return fail(connection_and_save_failed(service.support_email));
    }
    bug_report_log(log::Level::Info, "Bug report saved locally to: {}", *saved);
    PendingBugReport pending =
        new_pending_bug_report(std::string(description), std::string(reporter_email), system_info, log_contents);
    const std::string headline =
        sent.error().kind == BugReportRequestError::Kind::Service
            ? tr("Bug Report Service Unavailable\nThe bug report will be automatically resent in future attempts.",
                 "Service de rapport de bug indisponible\nLe rapport de bug sera renvoyé automatiquement lors des "
                 "prochaines tentatives.")
            : tr("Network Unavailable\nThe bug report will be automatically sent when network connectivity is "
                 "restored.",
                 "Réseau indisponible\nLe rapport de bug sera envoyé automatiquement dès le rétablissement de la "
                 "connexion.");
    BugReportQueue& queue = shared_bug_report_queue();
    const std::scoped_lock lock(queue.mutex);
    queue_bug_report(queue.reports, std::move(pending));
    return fail(trf("{}\n\n{} report(s) pending.\n\nThe system checks connectivity every 5 minutes.",
                    "{}\n\n{} rapport(s) en attente.\n\nLa connexion est vérifiée toutes les 5 minutes.", headline,
                    queue.reports.size()));
}

} // namespace

BugReportSendOutcome run_bug_report_send(const BugReportService& service, std::string description,
                                         std::string reporter_email, std::optional<ProjectToAttach> project,
                                         SharedSendStage& stage, const std::atomic<bool>& cancelled) {
    ProjectAttachment attachment;
    if (project) {
        stage.set(send_stage::WritingProject{});
        const UploadOutcome uploaded = upload_project_for_report(service, *project, stage, cancelled);
        if (std::holds_alternative<upload::Cancelled>(uploaded))
            return send_outcome::Cancelled{};
        if (const auto* not_sent = std::get_if<upload::NotSent>(&uploaded))
            attachment.not_sent_reason = not_sent->reason;
        else
            attachment.uploaded = std::get<UploadedProject>(uploaded);
    }
    if (cancelled)
        return send_outcome::Cancelled{};
    stage.set(send_stage::SendingReport{});
    if (const Status sent = send_bug_report(service, description, reporter_email, attachment); !sent) {
        std::string text = sformat("{}{}",
                                   trf("Failed to send bug report: {}\n\nPlease send the report manually to: ",
                                       "Échec de l'envoi du rapport de bug\u00a0: {}\n\nVeuillez envoyer le rapport "
                                       "manuellement à\u00a0: ",
                                       sent.error()),
                                   service.support_email);
        if (attachment.uploaded)
            text += sformat("\n\n{}", tr("The project was not kept: send the report again with it once the "
                                         "connection is back.",
                                         "Le projet n'a pas été gardé\u00a0: renvoyez le rapport avec lui une fois la "
                                         "connexion revenue."));
        return send_outcome::Failed{std::move(text)};
    }
    if (attachment.uploaded)
        return send_outcome::Sent{tr("Bug report and project sent. Thank you for helping improve Korvel.",
                                     "Rapport de bug et projet envoyés. Merci de contribuer à améliorer Korvel.")};
    if (attachment.not_sent_reason)
        return send_outcome::Sent{trf("Bug report sent, without the project: {}. Thank you for helping improve Korvel.",
                                      "Rapport de bug envoyé, sans le projet : {}. Merci de contribuer à améliorer "
                                      "Korvel.",
                                      *attachment.not_sent_reason)};
    return send_outcome::Sent{tr("Bug report sent successfully! Thank you for helping improve Korvel.",
                                 "Rapport de bug envoyé\u00a0! Merci de contribuer à l'amélioration de Korvel.")};
}

void resend_queued_bug_reports(const BugReportService& service, ResendPass pass) {
    BugReportQueue& queue = shared_bug_report_queue();
    const std::scoped_lock lock(queue.mutex);
    if (queue.reports.empty())
        return;
    const std::vector<PendingBugReport> copy = increment_bug_report_retries(queue.reports);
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
        const Status sent = send_pending_bug_report(service, report);
        if (sent) {
            if (start_up)
                bug_report_log(log::Level::Info, "Successfully sent bug report {} on startup", report.id);
            else
                bug_report_log(log::Level::Info, "Successfully sent bug report {} on retry attempt {}", report.id,
                               report.retry_count);
            removed.push_back(report.id);
        } else if (start_up) {
            bug_report_log(log::Level::Info, "Startup send attempt failed for bug report {}: {} (will retry later)",
                           report.id, sent.error());
        } else {
            bug_report_log(log::Level::Warn, "Retry attempt {} failed for bug report {}: {}", report.retry_count,
                           report.id, sent.error());
        }
    }
    for (const std::string& id : removed) {
        remove_pending_bug_report(queue.reports, id);
        save_bug_report_queue(queue.reports);
    }
    if (!start_up && !queue.reports.empty())
        bug_report_log(log::Level::Info, "{} bug reports still pending", queue.reports.size());
}

void start_bug_report_queue_sender(BugReportService service) {
    static std::once_flag retry_task;
    std::call_once(retry_task, [&] {
        bug_report_log(log::Level::Info, "Starting bug report retry background task");
        // Ticks are never skipped: a pass that overran is followed at once by those that fell due meanwhile.
        Result<std::jthread> retry = start_thread("bug-report-retry", [service] {
            for (auto due = std::chrono::steady_clock::now();; due += retry_period) {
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
