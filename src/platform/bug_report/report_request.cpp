#include "base/files.h"
#include "base/log.h"
#include "base/unicode.h"
#include "platform/bug_report/report_service.h"
#include "platform/http.h"

#include <cstdlib>

namespace korvel::platform {
namespace {

const log::Target bug_report_log{"korvel::bug_report"};

constexpr std::string_view report_path = "bug-report.php";
constexpr auto request_timeout = std::chrono::seconds(120);

} // namespace

std::string bug_report_service_url(const BugReportService& service, std::string_view path) {
    const char* replaced = std::getenv("KORVEL_BUG_REPORT_SERVICE");
    std::string_view base = replaced ? std::string_view(replaced) : std::string_view(service.base_url);
    while (base.ends_with('/'))
        base.remove_suffix(1);
    return sformat("{}/{}", base, path);
}

std::string BugReportRequestError::display() const {
    return kind == Kind::Network ? sformat("network error: {}", text) : sformat("bug report service error: {}", text);
}

std::expected<void, BugReportRequestError>
send_bug_report_request(const BugReportService& service, std::string_view description, std::string_view reporter_email,
                        std::string_view system_info, std::string_view log_contents,
                        const ProjectAttachment& attachment) {
    using Error = BugReportRequestError;
    std::vector<FormField> form{
        {.name = "app", .content = "Korvel"},
        {.name = "version", .content = service.version},
        {.name = "reporter_email", .content = std::string(reporter_email)},
        {.name = "body",
         .content =
             build_report_body(service.version, description, reporter_email, system_info, log_contents, attachment)},
    };
    if (attachment.uploaded) {
        form.push_back({.name = "project_upload", .content = attachment.uploaded->upload_id});
        form.push_back({.name = "project_name", .content = attachment.uploaded->project_name});
    }
    if (const std::optional<std::filesystem::path> log = newest_log_file(service.log_folder))
        if (Result<std::string> bytes = read_file(*log)) {
            const std::string name = log->filename().string();
            form.push_back({.name = "log",
                            .content = std::move(*bytes),
                            .file_name = is_valid_utf8(name) ? name : "korvel.log",
                            .content_type = "application/octet-stream"});
        }
    const std::string url = bug_report_service_url(service, report_path);
    bug_report_log(log::Level::Info, "Sending bug report to {}", url);
    const HttpClient client{.user_agent = sformat("{}/{}", "Korvel", service.version), .timeout = request_timeout};
    const Result<HttpAnswer> answer = post_form(client, url, form);
    if (!answer)
        return std::unexpected(Error{Error::Kind::Network, answer.error()});
    if (answer->status >= 200 && answer->status <= 299)
        return {};
    const std::string status = sformat("{} {}", answer->status, http_reason_phrase(answer->status));
    bug_report_log(log::Level::Error, "Bug report service answered HTTP {}: {}", status, answer->body);
    return std::unexpected(Error{Error::Kind::Service, sformat("HTTP {}: {}", status, answer->body)});
}

Status send_pending_bug_report(const BugReportService& service, const PendingBugReport& report) {
    bug_report_log(log::Level::Info, "Retrying bug report send for: {}", report.id);
    const auto sent = send_bug_report_request(service, report.description, report.reporter_email, report.system_info,
                                              report.log_contents, {});
    if (!sent)
        return fail(sent.error().display());
    return {};
}

} // namespace korvel::platform
