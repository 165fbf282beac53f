#include "platform/tests/support/report_server.h"

#include "base/format.h"

#include <algorithm>

namespace korvel::platform {
namespace {

ReportServer::Request read_request(const httplib::Request& request, const httplib::ContentReader& reader) {
    ReportServer::Request read{request.path, request.get_header_value("User-Agent"), {}};
    reader(
        [&](const httplib::MultipartFormData& field) {
            read.fields.push_back({field.name, "", field.filename});
            return true;
        },
        [&](const char* data, std::size_t length) {
            read.fields.back().content.append(data, length);
            return true;
        });
    return read;
}

std::string field(const ReportServer::Request& request, std::string_view name) {
    for (const ReportServer::Field& each : request.fields)
        if (each.name == name)
            return each.content;
    return {};
}

} // namespace

ReportServer::ReportServer() {
    server_.Post("/api/korvel/bug-report.php", [this](const httplib::Request& request, httplib::Response& response,
                                                      const httplib::ContentReader& reader) {
        Request read = read_request(request, reader);
        std::unique_lock lock(mutex_);
        requests_.push_back(std::move(read));
        while (hang_ && !stopping_) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lock.lock();
        }
        response.status = report_status_;
        if (!halfway_) {
            response.set_content(report_body_, "text/plain");
            return;
        }
        // The body comes from a provider, which writes the second half once the action has run.
        response.set_content_provider(report_body_.size(), "text/plain",
                                      [action = halfway_, body = report_body_, done = false](
                                          std::size_t offset, std::size_t length, httplib::DataSink& sink) mutable {
                                          if (!done && offset >= body.size() / 2) {
                                              action();
                                              done = true;
                                          }
                                          return sink.write(body.data() + offset, std::min(length, body.size() / 2));
                                      });
    });
    server_.Post("/api/korvel/bug-report-project.php",
                 [this](const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader& reader) { piece(request, response, reader); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::jthread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ReportServer::~ReportServer() {
    stopping_ = true;
    server_.stop();
}

std::string ReportServer::url() const {
    return sformat("http://127.0.0.1:{}/api/korvel", port_);
}

void ReportServer::script(std::vector<Answer> answers) {
    const std::scoped_lock lock(mutex_);
    script_.assign(answers.begin(), answers.end());
}

void ReportServer::answer_reports_with(int status, std::string body) {
    const std::scoped_lock lock(mutex_);
    report_status_ = status;
    report_body_ = std::move(body);
}

void ReportServer::halfway_through_answers_to_reports(std::function<void()> action) {
    const std::scoped_lock lock(mutex_);
    halfway_ = std::move(action);
}

void ReportServer::hang_reports(bool hang) {
    const std::scoped_lock lock(mutex_);
    hang_ = hang;
}

void ReportServer::piece(const httplib::Request& request, httplib::Response& response,
                         const httplib::ContentReader& reader) {
    Request read = read_request(request, reader);
    const std::scoped_lock lock(mutex_);
    Answer answer;
    if (!script_.empty()) {
        answer = script_.front();
        script_.pop_front();
    }
    const std::uint64_t offset = std::stoull(field(read, "offset"));
    const std::uint64_t total = std::stoull(field(read, "total"));
    if (answer.keep && answer.status == 200 && offset == project_.size())
        project_ += field(read, "chunk");
    requests_.push_back(std::move(read));
    response.status = answer.status;
    response.set_content(answer.body.empty() ? sformat(R"({{"received": {}, "complete": {}}})", project_.size(),
                                                       project_.size() == total)
                                             : answer.body,
                         "application/json");
}

std::vector<ReportServer::Request> ReportServer::requests() const {
    const std::scoped_lock lock(mutex_);
    return requests_;
}

std::vector<ReportServer::Request> ReportServer::reports() const {
    std::vector<Request> reports;
    for (const Request& request : requests())
        if (request.path.ends_with("bug-report.php"))
            reports.push_back(request);
    return reports;
}

std::string ReportServer::project() const {
    const std::scoped_lock lock(mutex_);
    return project_;
}

} // namespace korvel::platform
