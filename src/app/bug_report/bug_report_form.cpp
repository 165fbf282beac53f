#include "app/bug_report/bug_report_form.h"

#include "app/frame_requests.h"
#include "app/project_files/saving.h"
#include "app/state/app_state.h"
#include "base/folders.h"
#include "base/language.h"
#include "base/log.h"
#include "base/overloaded.h"
#include "base/system_words.h"
#include "base/thread.h"
#include "base/unicode.h"
#include "engine/engine.h"
#include "project/file/project_file.h"
#include "project/version.h"
#include "view/toasts.h"

#include <cmath>

namespace korvel::app {
namespace {

constexpr double sent_seconds = 4;
constexpr double cancelled_seconds = 3;

bool has_measurement(const project::Project& project) {
    return std::ranges::any_of(project.speakers, [](const project::Driver& driver) {
        return std::ranges::any_of(driver.measurements, [](const project::OffAxisMeasurement& measurement) {
            return !measurement.raw_spk_ir.empty();
        });
    });
}

Phrase failed_to_send(const Phrase& reason) {
    return phrase("Failed to send bug report: {}", "Échec de l'envoi du rapport de bug\u00a0: {}", reason);
}

/// A report that has gone, or will go, leaves nothing in the form.
void clear_form(BugReportForm& form) {
    form.open = false;
    form.description.clear();
    form.include_project = false;
}

} // namespace

std::optional<ProjectOffer> project_offer(const SessionState& session, const project::Project& project) {
    if (const std::optional<std::filesystem::path>& path = session.project_path) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(*path, error);
        const std::string name = path->filename().string();
        return ProjectOffer{name.empty() ? std::string("project.kvl") : to_valid_utf8(name),
                            error ? std::nullopt : std::optional<std::uint64_t>(size)};
    }
    if (has_measurement(project))
        return ProjectOffer{"project.kvl", std::nullopt};
    return std::nullopt;
}

bool email_is_valid(std::string_view address) {
    const std::string_view trimmed = trim(address);
    return !trimmed.empty() && trimmed.contains('@');
}

bool description_is_valid(std::string_view description) {
    return !trim(description).empty();
}

std::string_view send_report_hover_text(const BugReportForm& form, const BugReportWindow& window) {
    if (!email_is_valid(window.reporter_email))
        return tr("Please provide a valid email address", "Veuillez saisir une adresse e-mail valide");
    if (!description_is_valid(form.description))
        return tr("Please provide a description of the bug", "Veuillez décrire le bug");
    if (form.active_send)
        return tr("Sending report...", "Envoi du rapport...");
    return tr("Send the bug report via email", "Envoyer le rapport de bug par e-mail");
}

platform::BugReportService bug_report_service(const project::Settings& settings) {
    const project::AudioSettings& audio = settings.audio_settings;
    return {
        .base_url = settings.bug_report_service_url,
        .support_email = settings.support_email,
        .version = std::string(project::app_version),
        .log_folder = log_dir(),
        .audio = {.host = "Alsa", .input_device = audio.input_device_name, .output_device = audio.output_device_name}};
}

std::optional<Phrase> spawn_bug_report_send(BugReportContext context) {
    BugReportForm& form = context.form;
    if (form.active_send)
        return std::nullopt;
    std::optional<platform::ProjectToAttach> attachment;
    if (const std::optional<ProjectOffer> offer = project_offer(context.session, context.project);
        offer && form.include_project)
        attachment = platform::ProjectToAttach{
            offer->file_name, [project = build_project_for_save(context.project, context.analysis),
                               room_sources = room_sources_builder(context.engine)](const std::filesystem::path& path) {
                project::Project copy = project;
                copy.version = std::string(project::app_version);
                return project::write_project_file(path, std::move(copy), room_sources);
            }};
    auto send = std::make_shared<BugReportSend>();
    Result<std::jthread> thread = start_thread(
        "korvel-bug-report", [send, service = bug_report_service(context.settings), description = form.description,
                              email = std::string(trim(context.window.reporter_email)),
                              attachment = std::move(attachment), wake_up = context.wake_up]() mutable {
            std::optional<platform::BugReportSendOutcome> outcome;
            const Status ran = run_guarded("korvel-bug-report", [&] {
                outcome = platform::run_bug_report_send(service, std::move(description), std::move(email),
                                                        std::move(attachment), send->stage, send->cancel_requested);
            });
            if (!ran)
                log::error("[bug report] the send broke down: {}", ran.error());
            {
                const std::scoped_lock lock(send->mutex);
                send->outcome = std::move(outcome);
                send->ended = true;
            }
            if (wake_up)
                wake_up();
        });
    if (!thread)
        return failed_to_send(system_phrase(thread.error()));
    thread->detach();
    form.active_send = std::move(send);
    context.window.sending = true;
    return std::nullopt;
}

void poll_bug_report_send(BugReportForm& form, BugReportWindow& window, view::Toasts& toasts, FrameRequests& frames) {
    if (!form.active_send)
        return;
    std::optional<platform::BugReportSendOutcome> outcome;
    {
        const std::scoped_lock lock(form.active_send->mutex);
        if (!form.active_send->ended) {
            frames.request(std::chrono::milliseconds(100));
            return;
        }
        outcome = std::move(form.active_send->outcome);
    }
    form.active_send.reset();
    window.sending = false;
    if (!outcome)
        outcome =
            platform::send_outcome::Failed{failed_to_send(Phrase("the sending stopped", "l'envoi s'est interrompu"))};
    std::visit(Overloaded{
                   [&](const platform::send_outcome::Sent& sent) {
                       toasts.about_korvel().success(sent.text, sent_seconds);
                       clear_form(form);
                   },
                   [&](const platform::send_outcome::Failed& failed) {
                       toasts.about_korvel().error(failed.text, bug_report_failure_seconds);
                       // The queue sends it: the form, left open, would send it a second time.
                       if (failed.queued)
                           clear_form(form);
                   },
                   [&](const platform::send_outcome::Cancelled&) {
                       toasts.about_korvel().info(
                           Phrase("Bug report not sent: cancelled.", "Rapport de bug non envoyé\u00a0: annulé."),
                           cancelled_seconds);
                   },
               },
               *outcome);
    frames.request();
}

void close_bug_report_window(BugReportForm& form) {
    form.open = false;
    if (form.active_send)
        form.active_send->cancel_requested = true;
}

void start_bug_report_queue(const project::Settings& settings) {
    platform::start_bug_report_queue_sender(bug_report_service(settings));
}

} // namespace korvel::app
