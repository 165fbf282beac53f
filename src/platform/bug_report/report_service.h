#pragma once

#include "base/language.h"
#include "base/result.h"
#include "platform/bug_report/pending_report.h"
#include "platform/bug_report/report_contents.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

// Sending a bug report to the maker's bug-report service: the report as one multipart form, after the project, if
// one is attached, in pieces. A report that cannot be sent is saved beside the log and queued.

namespace korvel::platform {

/// Where reports go and what they carry, as the settings give it.
struct BugReportService {
    std::string base_url;      ///< KORVEL_BUG_REPORT_SERVICE, when set, replaces it.
    std::string support_email; ///< Where a report that could not be sent is to be mailed by hand.
    std::string version;       ///< Of this program.
    std::filesystem::path log_folder;
    AudioSummary audio;
    /// Waits between two failed attempts; tests pass one that only takes note.
    std::function<void(std::chrono::seconds)> pause = [](std::chrono::seconds wait) {
        std::this_thread::sleep_for(wait);
    };
};

/// The address of an endpoint: the base without its trailing slashes, "/" and the path.
std::string bug_report_service_url(const BugReportService& service, std::string_view path);

/// Why a report did not arrive.
struct BugReportRequestError {
    enum class Kind { Network, Service, Cancelled };
    Kind kind = Kind::Network;
    Phrase text;     ///< What failed: the client's words for the network, the service's status.
    long status = 0; ///< The service's answer, for `Service`.

    /// Whether the same report may go through later: after no answer, or a service that was busy or failing (408,
    /// 429, 5xx). A service that refused the report otherwise refuses it again.
    bool is_worth_retrying() const;

    /// "network error: {}" or "bug report service error: {}".
    std::string display() const;
};

/// Posts one report, with what it says of its project; it arrived when the service answers 200 to 299, whatever the
/// body of that answer. A raised `cancelled` ends the request at once.
std::expected<void, BugReportRequestError> send_bug_report_request(const BugReportService& service,
                                                                   const PendingBugReport& report,
                                                                   const std::atomic<bool>* cancelled = nullptr);

/// Sends a queued report again: the same form as the first attempt, the project's upload included.
std::expected<void, BugReportRequestError> send_pending_bug_report(const BugReportService& service,
                                                                   const PendingBugReport& report);

/// The report as the user sends it now: the words of the form and the system and the log of this moment, the home
/// folder written "~". Every attempt to send it, now or later, sends this.
PendingBugReport capture_bug_report(const BugReportService& service, std::string description,
                                    std::string reporter_email);

namespace send_stage {
struct Preparing {};
struct WritingProject {};
struct UploadingProject {
    std::uint64_t sent = 0; ///< What the service has confirmed.
    std::uint64_t total = 0;
};
struct SendingReport {};
} // namespace send_stage

/// How far a send has come, shared with the window that shows it.
using BugReportSendStage = std::variant<send_stage::Preparing, send_stage::WritingProject, send_stage::UploadingProject,
                                        send_stage::SendingReport>;

struct SharedSendStage {
    mutable std::mutex mutex;
    BugReportSendStage stage;

    void set(BugReportSendStage next);
    BugReportSendStage get() const;
};

/// The project attached to a report: its name, and how to write it to a file.
struct ProjectToAttach {
    std::string name;
    std::function<PhraseStatus(const std::filesystem::path&)> write; ///< Says why not in both languages.
};

/// How the upload of a project ended.
namespace upload {
struct NotSent {
    Phrase reason;
};
struct Cancelled {};
} // namespace upload
using UploadOutcome = std::variant<UploadedProject, upload::NotSent, upload::Cancelled>;

/// Writes the project to a private temporary file and uploads it in pieces; the file and its folder are removed.
UploadOutcome upload_project_for_report(const BugReportService& service, const ProjectToAttach& project,
                                        SharedSendStage& stage, const std::atomic<bool>& cancelled);

/// How a send ended, with the text that the user reads.
namespace send_outcome {
struct Sent {
    Phrase text;
};
struct Failed {
    Phrase text;
    bool queued = false; ///< The report waits in the queue: sending it again from the form would send it twice.
};
struct Cancelled {};
} // namespace send_outcome
using BugReportSendOutcome = std::variant<send_outcome::Sent, send_outcome::Failed, send_outcome::Cancelled>;

/// The whole send of a report from the window, on the calling thread.
BugReportSendOutcome run_bug_report_send(const BugReportService& service, std::string description,
                                         std::string reporter_email, std::optional<ProjectToAttach> project,
                                         SharedSendStage& stage, const std::atomic<bool>& cancelled);

/// Starts the re-sending of queued reports: one pass now, and then one every five minutes for as long as the process
/// runs.
void start_bug_report_queue_sender(BugReportService service);

/// One pass over the queue, which counts one attempt for each report. The start-up pass sends every report; the
/// periodic one gives up on a report whose count of attempts is above 20. A report that the service refuses (a 4xx
/// other than 408 and 429) leaves the queue.
enum class ResendPass { StartUp, Periodic };
void resend_queued_bug_reports(const BugReportService& service, ResendPass pass);

} // namespace korvel::platform
