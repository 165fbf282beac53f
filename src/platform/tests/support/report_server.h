#pragma once

#include "platform/bug_report/pending_report.h"

#include <httplib.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korvel::platform {

/// A bug-report service on the loopback that keeps what it receives, and answers the project's pieces by a script.
class ReportServer {
public:
    struct Field {
        std::string name;
        std::string content;
        std::string file_name;
    };
    struct Request {
        std::string path;
        std::string user_agent;
        std::vector<Field> fields; ///< In the order they came.
    };
    /// An answer to a piece: a status and a body; `received` is filled in by the server when it keeps the piece.
    struct Answer {
        int status = 200;
        std::string body; ///< Empty: the server's account of what it holds.
        bool keep = true; ///< Whether the piece is added to the project.
    };

    ReportServer();
    ~ReportServer();

    std::string url() const;

    /// The answers to the next pieces, in order; then every piece is kept and answered with the count.
    void script(std::vector<Answer> answers);
    /// The status of the answers to reports.
    void answer_reports_with(int status, std::string body = {});
    /// Runs when half the body of the answer to a report has gone: a body larger than the buffers of the connection
    /// on both sides means that the client has read the status line by then.
    void halfway_through_answers_to_reports(std::function<void()> action);
    /// Whether reports, once read, are left without an answer until the server stops.
    void hang_reports(bool hang);

    std::vector<Request> requests() const;
    std::vector<Request> reports() const;
    std::string project() const;

private:
    void piece(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader);

    httplib::Server server_;
    mutable std::mutex mutex_;
    std::deque<Answer> script_;
    int report_status_ = 200;
    bool hang_ = false;
    std::function<void()> halfway_;
    std::atomic<bool> stopping_{false};
    std::string report_body_;
    std::vector<Request> requests_;
    std::string project_;
    int port_ = 0;
    std::jthread thread_;
};

/// The reports of the queue file, read under its lock; none when it does not read.
inline std::vector<PendingBugReport> load_bug_report_queue() {
    Result<LockedBugReportQueue> locked = LockedBugReportQueue::take();
    return locked ? std::move(locked->queue().reports) : std::vector<PendingBugReport>();
}

} // namespace korvel::platform
