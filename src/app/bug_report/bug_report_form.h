#pragma once

#include "app/parts.h"
#include "base/job.h"
#include "base/language.h"
#include "platform/bug_report/report_service.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The rules of the bug-report window: what it offers, when it may send, and what comes of a send. The window draws
// what these decide; the send itself runs on a thread of its own.

namespace korvel::app {

struct AnalysisSettings;
struct BugReportWindow;
struct FrameRequests;
struct SessionState;

/// How long a failure to send a report shows: long enough to read, but it goes, so that it cannot stay over another
/// window's work.
inline constexpr double bug_report_failure_seconds = 12;

/// A send under way, shared with its thread.
struct BugReportSend {
    platform::SharedSendStage stage;
    std::atomic<bool> cancel_requested{false};
    std::mutex mutex;
    std::optional<platform::BugReportSendOutcome> outcome;
    bool ended = false; ///< Set by the thread as it ends, with or without an outcome.
};

/// What the window holds during a run; the e-mail address is kept with the stored windows.
struct BugReportForm {
    std::shared_ptr<BugReportSend> active_send;
    std::string description;
    bool open = false;
    bool include_project = false;
    bool send_requested = false;
};

/// The open project as the form offers to attach it.
struct ProjectOffer {
    std::string file_name;
    std::optional<std::uint64_t> size_bytes;
};

/// What a send reads and changes: the form and its stored window, the settings that name the service, and the
/// project that it may attach. The application builds it (`KorvelApp::bug_report_context`).
struct BugReportContext {
    BugReportForm& form;
    BugReportWindow& window;
    const project::Settings& settings;
    const SessionState& session;
    const project::Project& project;
    const AnalysisSettings& analysis;
    const engine::Engine& engine;
    const WakeUp& wake_up;
};

/// None for a new project without a file or measurements.
std::optional<ProjectOffer> project_offer(const SessionState& session, const project::Project& project);

bool email_is_valid(std::string_view address);
bool description_is_valid(std::string_view description);

/// The hover text of Send Report, naming what keeps it disabled.
std::string_view send_report_hover_text(const BugReportForm& form, const BugReportWindow& window);

/// The service of the settings, this program's version and log, and the sound system of the settings.
platform::BugReportService bug_report_service(const project::Settings& settings);

/// Starts sending the form, with the project when it is attached; the text of the failure to start, if any.
std::optional<Phrase> spawn_bug_report_send(BugReportContext context);

/// Takes the outcome of a finished send into toasts and the form.
void poll_bug_report_send(BugReportForm& form, BugReportWindow& window, view::Toasts& toasts, FrameRequests& frames);

/// Closing the window cancels a send under way.
void close_bug_report_window(BugReportForm& form);

/// Starts sending again the reports that wait in the queue, now and every five minutes.
void start_bug_report_queue(const project::Settings& settings);

} // namespace korvel::app
