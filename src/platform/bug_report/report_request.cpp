#include "base/files.h"
#include "base/log.h"
#include "base/unicode.h"
#include "platform/bug_report/report_contents.h"
#include "platform/bug_report/report_service.h"
#include "platform/http.h"

#include <cstdlib>

namespace korvel::platform {
namespace {

const log::Target bug_report_log{"korvel::bug_report"};

constexpr std::string_view report_path = "bug-report.php";
constexpr auto request_timeout = std::chrono::seconds(120);
/// The name under which the log goes with a report.
constexpr std::string_view log_attachment_name = "korvel.log";
/// Of a refusing service's answer, what goes into the log.
constexpr std::size_t logged_answer_characters = 500;

/// The version of the program that took the report, as its system information says; a report queued before an
/// update goes out again as the report that it was. A report without that line is the running version's.
std::string_view version_of_report(const PendingBugReport& report, std::string_view running) {
    const std::string_view info = report.system_info;
    if (!info.starts_with(version_line_label))
        return running;
    const std::string_view rest = info.substr(version_line_label.size());
    const std::string_view version = rest.substr(0, rest.find('\n'));
    return version.empty() ? running : version;
}

} // namespace

std::string bug_report_service_url(const BugReportService& service, std::string_view path) {
    const char* replaced = std::getenv("KORVEL_BUG_REPORT_SERVICE");
    std::string_view base = replaced ? std::string_view(replaced) : std::string_view(service.base_url);
    while (base.ends_with('/'))
        base.remove_suffix(1);
    return sformat("{}/{}", base, path);
}

bool BugReportRequestError::is_worth_retrying() const {
    switch (kind) {
    case Kind::Network: return true;
    case Kind::Cancelled: return false;
    case Kind::Service: return status == 408 || status == 429 || status >= 500;
    }
    return false;
}

std::string BugReportRequestError::display() const {
    return kind == Kind::Service ? sformat("bug report service error: {}", text.en)
                                 : sformat("network error: {}", text.en);
}

std::expected<void, BugReportRequestError> send_bug_report_request(const BugReportService& service,
                                                                   const PendingBugReport& report,
                                                                   const std::atomic<bool>* cancelled) {
    using Error = BugReportRequestError;
    const std::string_view version = version_of_report(report, service.version);
    std::vector<FormField> form{
        {.name = "app", .content = "Korvel"},
        {.name = "version", .content = std::string(version)},
        {.name = "reporter_email", .content = report.reporter_email},
        {.name = "body", .content = build_report_body(version, report, report.project)},
    };
    if (const std::optional<UploadedProject>& uploaded = report.project.uploaded) {
        form.push_back({.name = "project_upload", .content = uploaded->upload_id});
        form.push_back({.name = "project_name", .content = uploaded->project_name});
    }
    // The log as it was when the user pressed Send, and not what the program wrote since.
    form.push_back({.name = "log",
                    .content = report.log_contents,
                    .file_name = std::string(log_attachment_name),
                    .content_type = "application/octet-stream"});
    // Every attempt sends the same bytes, and the id says which report they are, so that the service keeps one
    // report however many attempts reached it.
    form.push_back({.name = "report_id", .content = report.id});
    const std::string url = bug_report_service_url(service, report_path);
    bug_report_log(log::Level::Info, "Sending bug report to {}", url);
    const HttpClient client{
        .user_agent = sformat("{}/{}", "Korvel", service.version), .timeout = request_timeout, .cancelled = cancelled};
    const PhraseResult<HttpAnswer> answer = post_form(client, url, form, report.id);
    // The service has the report once it says so, even when Cancel came with its answer.
    if (answer && answer->status >= 200 && answer->status <= 299)
        return {};
    if (cancelled && *cancelled)
        return std::unexpected(Error{Error::Kind::Cancelled, Phrase::same("cancelled")});
    if (!answer)
        return std::unexpected(Error{Error::Kind::Network, answer.error()});
    const std::string status = sformat("HTTP {} {}", answer->status, http_reason_phrase(answer->status));
    // The service's words go into the log as a quoted text, its control characters escaped.
    bug_report_log(log::Level::Error, "Bug report service answered {}: {:?}", status,
                   first_code_points(to_valid_utf8(answer->body), logged_answer_characters));
    return std::unexpected(Error{Error::Kind::Service, Phrase::same(status), answer->status});
}

std::expected<void, BugReportRequestError> send_pending_bug_report(const BugReportService& service,
                                                                   const PendingBugReport& report) {
    bug_report_log(log::Level::Info, "Retrying bug report send for: {}", report.id);
    return send_bug_report_request(service, report);
}

PendingBugReport capture_bug_report(const BugReportService& service, std::string description,
                                    std::string reporter_email) {
    bug_report_log(log::Level::Info, "Collecting system information");
    std::string system_info = collect_system_info(service.version, service.audio);
    bug_report_log(log::Level::Info, "Reading log file contents");
    std::string log_contents;
    if (Result<std::string> log = read_log_file(service.log_folder)) {
        bug_report_log(log::Level::Info, "Successfully read {} bytes from log file", log->size());
        log_contents = std::move(*log);
    } else {
        bug_report_log(log::Level::Warn, "Failed to read log file: {}", log.error());
        log_contents = sformat("Failed to read log file: {}", log.error());
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        log_contents = without_home_folder(log_contents, home);
        system_info = without_home_folder(system_info, home);
    }
    return new_pending_bug_report(std::move(description), std::move(reporter_email), std::move(system_info),
                                  std::move(log_contents));
}

} // namespace korvel::platform
