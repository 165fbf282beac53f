#include "base/descriptor.h"
#include "base/files.h"
#include "base/system_words.h"
#include "base/unicode.h"
#include "platform/bug_report/pending_report.h"
#include "platform/bug_report/report_contents.h"
#include "platform/bug_report/report_service.h"
#include "platform/http.h"
#include "platform/tests/support/report_server.h"
#include "platform/tests/support/update_service.h"
#include "tests/support/sandbox.h"
#include "tests/support/threads.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <thread>

namespace korvel::platform {
namespace {

using namespace testing;

std::string numbered_lines(int first, int last, std::string_view end = "\n") {
    std::string text;
    for (int line = first; line <= last; ++line)
        text += sformat("line {}{}", line, end);
    return text;
}

TEST(BugReportText, CarriesTheLast50LinesOfTheLogAndTheProjectLine) {
    EXPECT_EQ(last_lines(numbered_lines(1, 120), 50), numbered_lines(71, 119) + "line 120");
    EXPECT_EQ(last_lines(numbered_lines(1, 3, "\r\n"), 50), "line 1\nline 2\nline 3");
    EXPECT_EQ(last_lines("", 50), "");
    const PendingBugReport report{.id = "r",
                                  .description = "it broke",
                                  .reporter_email = "a@b.c",
                                  .system_info = "info",
                                  .log_contents = "log",
                                  .timestamp = 1'767'225'600};
    const std::string without = build_report_body("1.7.1", report, {});
    EXPECT_THAT(without, StartsWith("Korvel Application Bug Report\n=============================\n\n"
                                    "Report Date: 2026-01-01 00:00:00 UTC\nApplication Version: Korvel v1.7.1\n"
                                    "Reporter Email: a@b.c\nReport ID: 1767225600\n\nUser Description:\n"
                                    "-----------------\nit broke\n\nSystem Information:\n-------------------\ninfo\n\n"
                                    "Application Logs (last 50 lines):\n----------------------------------\nlog"));
    EXPECT_EQ(build_report_body("1.7.1", report, {}), without) << "the same report is the same text at any time";
    EXPECT_THAT(build_report_body("1.7.1", report, {.uploaded = UploadedProject{"id", "box.kvl"}}),
                HasSubstr("\nProject: box.kvl (uploaded with this report)\n\nUser Description:"));
    EXPECT_THAT(build_report_body("1.7.1", report, {.not_sent_reason = "too large"}),
                HasSubstr("\nProject: attached, but not sent (too large)\n\nUser Description:"));
}

TEST(BugReportText, WritesTheHomeFolderAsATildeOnlyWhereItIsThatFolder) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"opened /home/ann/box.kvl", "opened ~/box.kvl"},
        {"/home/ann", "~"},
        {"cache at '/home/ann/.cache/korvel'.", "cache at '~/.cache/korvel'."},
        {"/home/anne/x and /home/ann.old", "/home/anne/x and /home/ann.old"},
        {"/backup/home/ann/x", "/backup/home/ann/x"},
        {"a /home/ann/x, b /home/ann/y", "a ~/x, b ~/y"},
    };
    for (const auto& [text, sent] : cases)
        EXPECT_EQ(without_home_folder(text, "/home/ann/"), sent) << text;
    EXPECT_EQ(without_home_folder("/x", "/"), "/x") << "a home at the root hides nothing";
}

TEST(BugReportText, ReadsTheNewestKorvelLog) {
    const TemporaryFolder folder;
    EXPECT_EQ(read_log_file(folder.path()).value(), "No log file found");
    ASSERT_TRUE(write_file_atomically(folder / "korvel_20260101_000000.log", "rotated"));
    ASSERT_TRUE(write_file_atomically(folder / "korvel.log", "current"));
    ASSERT_TRUE(write_file_atomically(folder / "other.log", "other"));
    ASSERT_TRUE(write_file_atomically(folder / "korvel.txt", "text"));
    const auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(folder / "korvel.log", now - std::chrono::hours(2));
    std::filesystem::last_write_time(folder / "korvel_20260101_000000.log", now - std::chrono::hours(1));
    EXPECT_EQ(read_log_file(folder.path()).value(), "rotated");
    const std::string info = collect_system_info("1.7.1", {.host = "Alsa", .output_device = "hw:0"});
    EXPECT_THAT(info, StartsWith("Korvel Version: 1.7.1\nReport Date: "));
    EXPECT_THAT(info, HasSubstr("\n\n--- Audio System ---\nAudio Host: Alsa\nDefault Output Device: hw:0\n"));
    EXPECT_THAT(info, Not(HasSubstr("Default Input Device")));
}

PendingBugReport report(std::string id, std::uint32_t retries = 0) {
    return {.id = std::move(id),
            .description = "d",
            .reporter_email = "é@b",
            .system_info = "s",
            .log_contents = "l\n",
            .timestamp = 7,
            .retry_count = retries};
}

TEST(BugReportQueueFile, IsPrettyJsonThatReadsBackAndKeepsABadReportAside) {
    EXPECT_EQ(write_bug_report_queue({}), "[]");
    const std::string text = write_bug_report_queue({.reports = {report("a", 5)}});
    EXPECT_EQ(text, "[\n  {\n    \"id\": \"a\",\n    \"description\": \"d\",\n    \"reporter_email\": \"é@b\",\n"
                    "    \"system_info\": \"s\",\n    \"log_contents\": \"l\\n\",\n    \"timestamp\": 7,\n"
                    "    \"retry_count\": 5\n  }\n]");
    EXPECT_THAT(read_bug_report_queue(text).value().reports, ElementsAre(report("a", 5)));
    const auto without_email = read_bug_report_queue(
        R"([{"retry_count":0,"id":"x","description":"d","system_info":"s","log_contents":"l","timestamp":1,"extra":[]}])");
    EXPECT_EQ(without_email.value().reports.front().reporter_email, "");
    EXPECT_EQ(read_bug_report_queue(R"([["x","d","e","s","l",1,2]])").value().reports.front().retry_count, 2U);
    const std::pair<std::string_view, std::string_view> set_aside[] = {
        {R"({"id":"x","id":"y","description":"d","system_info":"s","log_contents":"l","timestamp":1,"retry_count":0})",
         "duplicate field `id`"},
        {R"({"id":"x","system_info":"s","log_contents":"l","timestamp":1,"retry_count":0})",
         "missing field `description`"},
        {R"({"id":"x","description":"d","system_info":"s","log_contents":"l","timestamp":-1,"retry_count":0})",
         "timestamp"},
        {R"({"id":"x","description":"d","system_info":"s","log_contents":"l","timestamp":1,"retry_count":0.5})",
         "retry_count"},
        {R"({"id":"x","description":"d","system_info":"s","log_contents":"l","timestamp":1,"retry_count":4294967296})",
         "retry_count"},
        {R"(["x","d","e","s","l",1])", "struct PendingBugReport with 7 elements"},
        {"17", "expected struct PendingBugReport"},
    };
    const std::string good = write_bug_report_queue({.reports = {report("good", 1)}});
    for (const auto& [entry, error] : set_aside) {
        SCOPED_TRACE(entry);
        const std::string file = sformat("[{}, {}]", entry, good.substr(1, good.size() - 2));
        const BugReportQueueFile read = read_bug_report_queue(file).value();
        EXPECT_THAT(read.reports, ElementsAre(report("good", 1)));
        ASSERT_THAT(read.unreadable, SizeIs(1));
        EXPECT_THAT(read.unreadable[0].error, HasSubstr(error));
        const BugReportQueueFile again = read_bug_report_queue(write_bug_report_queue(read)).value();
        EXPECT_EQ(again.reports, read.reports);
        ASSERT_THAT(again.unreadable, SizeIs(1)) << "the bad entry is written back, never dropped";
        EXPECT_EQ(again.unreadable[0].error, read.unreadable[0].error);
    }
    for (const std::string_view whole : {"[] garbage", "{}", ""})
        EXPECT_FALSE(read_bug_report_queue(whole)) << whole;
}

TEST(BugReportQueueFile, IsReplacedWholeAndReadableByTheUserAlone) {
    const testing_support::Sandbox sandbox;
    ASSERT_TRUE(queue_bug_report(report("a", 0)));
    ASSERT_TRUE(queue_bug_report(report("b", 5)));
    ASSERT_THAT(queue_bug_report(report("c", 20)), Optional(3U));
    {
        Result<LockedBugReportQueue> locked = LockedBugReportQueue::take();
        ASSERT_TRUE(locked);
        EXPECT_THAT(increment_bug_report_retries(locked->queue()),
                    ElementsAre(report("a", 1), report("b", 6), report("c", 21)));
        const std::string removed[] = {"b"};
        remove_pending_bug_reports(locked->queue(), removed);
        ASSERT_TRUE(locked->save());
    }
    const std::filesystem::path path = bug_report_queue_path();
    EXPECT_EQ(path.parent_path().filename(), "korvel");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    // A save that a kill cut short is gone at the next reading.
    const std::filesystem::path cut_short = path.parent_path() / ".bug_report_queue_Ab12Cd";
    ASSERT_TRUE(write_file_atomically(cut_short, "[{\"id\": "));
    std::filesystem::last_write_time(cut_short, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_THAT(load_bug_report_queue(), ElementsAre(report("a", 1), report("c", 21)));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
        files.push_back(entry.path().filename());
    EXPECT_THAT(files, ElementsAre("bug_report_queue.json")) << "no temporary file is left";
}

TEST(BugReportQueueFile, ABadEntryOrADamagedFileLosesNoReport) {
    const testing_support::Sandbox sandbox;
    const std::filesystem::path path = bug_report_queue_path();
    const std::string bad =
        R"({"id":"bad","description":"d","system_info":"s","log_contents":"l","timestamp":-1,"retry_count":0})";
    const std::string good = write_bug_report_queue({.reports = {report("good", 2)}});
    ASSERT_TRUE(write_file_atomically(path, sformat("[{},{}]", bad, good.substr(1, good.size() - 2))));
    EXPECT_THAT(load_bug_report_queue(), ElementsAre(report("good", 2)));
    ASSERT_TRUE(queue_bug_report(report("new")));
    const BugReportQueueFile after = read_bug_report_queue(read_file(path).value()).value();
    EXPECT_THAT(after.reports, ElementsAre(report("good", 2), report("new")));
    ASSERT_THAT(after.unreadable, SizeIs(1));
    EXPECT_THAT(after.unreadable[0].json, HasSubstr(R"("id":"bad")"));

    // A file that is not a queue at all is moved aside whole before anything is written.
    const std::string damaged = "[{\"id\": \"cut off";
    ASSERT_TRUE(write_file_atomically(path, damaged));
    ASSERT_TRUE(queue_bug_report(report("next")));
    EXPECT_THAT(load_bug_report_queue(), ElementsAre(report("next")));
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
        if (entry.path() != path)
            kept.push_back(read_file(entry.path()).value());
    EXPECT_THAT(kept, ElementsAre(damaged));
}

/// A send from the window to a service on the loopback, whose pauses only take note.
class ReportSendTest : public Test {
protected:
    ReportSendTest() {
        environment.unset("KORVEL_BUG_REPORT_SERVICE");
        environment.set("TMPDIR", temporary.path());
        EXPECT_TRUE(write_file_atomically(logs / "korvel.log", numbered_lines(1, 120)));
    }

    BugReportService service(std::optional<std::string> url = {}) {
        return {.base_url = url.value_or(server.url()),
                .support_email = "help@korvel.invalid",
                .version = "1.7.1",
                .log_folder = logs.path(),
                .pause = [this](std::chrono::seconds wait) { pauses.push_back(static_cast<int>(wait.count())); }};
    }

    ProjectToAttach project(std::string bytes) const {
        return {"box.kvl", [bytes](const std::filesystem::path& path) {
                    return in_systems_words(write_file_atomically(path, bytes));
                }};
    }

    BugReportSendOutcome send(std::optional<ProjectToAttach> attached = {}, std::string description = "it broke") {
        return run_bug_report_send(service(), std::move(description), "a@b.c", std::move(attached), stage, cancelled);
    }

    static std::string text_of(const BugReportSendOutcome& outcome) {
        return std::visit(
            [](const auto& ended) {
                if constexpr (requires { ended.text; })
                    return tr(ended.text);
                return std::string("cancelled");
            },
            outcome);
    }

    const testing_support::Sandbox sandbox;
    const TemporaryFolder logs;
    const TemporaryFolder temporary;
    testing_support::EnvironmentScope environment;
    ReportServer server;
    SharedSendStage stage;
    std::atomic<bool> cancelled{false};
    std::vector<int> pauses;
};

TEST_F(ReportSendTest, PostsTheFieldsInOrderWithTheLogAndTheUserAgent) {
    const std::string log = numbered_lines(1, 119) + sformat("line 120 {}/box.kvl\n", std::getenv("HOME"));
    ASSERT_TRUE(write_file_atomically(logs / "korvel.log", log));
    EXPECT_EQ(text_of(send()), "Bug report sent successfully! Thank you for helping improve Korvel.");
    const std::vector<ReportServer::Request> reports = server.reports();
    ASSERT_THAT(reports, SizeIs(1));
    EXPECT_EQ(reports[0].user_agent, "Korvel/1.7.1");
    std::vector<std::string> names;
    for (const ReportServer::Field& field : reports[0].fields)
        names.push_back(field.name);
    EXPECT_THAT(names, ElementsAre("app", "version", "reporter_email", "body", "log", "report_id"));
    EXPECT_EQ(reports[0].fields[4].file_name, "korvel.log");
    EXPECT_EQ(reports[0].fields[4].content, numbered_lines(1, 119) + "line 120 ~/box.kvl\n")
        << "the home folder, and the login name in it, is not sent";
    EXPECT_THAT(reports[0].fields[3].content, EndsWith(numbered_lines(71, 119) + "line 120 ~/box.kvl"));
    EXPECT_THAT(reports[0].fields[3].content, Not(HasSubstr("line 70\n")));
}

TEST_F(ReportSendTest, UploadsTheProjectThroughRefusalsAndNamesItInTheReport) {
    std::string bytes(10 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 2654435761U) >> 13);
    server.script({{413, "", false}, {409, R"({"received": 0})", false}, {500, "", false}});
    EXPECT_EQ(text_of(send(project(bytes))), "Bug report and project sent. Thank you for helping improve Korvel.");
    EXPECT_EQ(sha256_of(server.project()), sha256_of(bytes));
    EXPECT_THAT(pauses, ElementsAre(2)) << "a 409 counts without a pause, the 500 after it pauses 2 s";
    const std::vector<ReportServer::Request> requests = server.requests();
    ASSERT_GE(requests.size(), 2U);
    EXPECT_EQ(requests[0].fields[4].content.size(), 4U << 20);
    EXPECT_EQ(requests[1].fields[4].content.size(), 2U << 20) << "halved after the 413";
    const std::vector<ReportServer::Request> reports = server.reports();
    ASSERT_THAT(reports, SizeIs(1));
    std::vector<std::string> names;
    for (const ReportServer::Field& field : reports[0].fields)
        names.push_back(field.name);
    EXPECT_THAT(names, ElementsAre("app", "version", "reporter_email", "body", "project_upload", "project_name", "log",
                                   "report_id"));
    EXPECT_THAT(reports[0].fields[4].content, MatchesRegex("[0-9a-f]{32}"));
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path())) << "the project's folder is gone";
}

TEST_F(ReportSendTest, EachEndingOfTheUploadHasItsReasonAndTheReportStillGoesOut) {
    using Answer = ReportServer::Answer;
    const std::string bytes(600 << 10, 'p');
    struct Ending {
        std::vector<Answer> answers;
        std::string_view reason;
        std::vector<int> pauses;
    };
    const std::vector<Answer> shrinking(5, Answer{413, "", false});
    const std::vector<Answer> empty_200s(7, Answer{200, "{}", false});
    const Ending endings[] = {
        {{{404}}, "the server does not take projects yet", {}},
        {{{422}}, "it arrived damaged", {}},
        {{{429}}, "too many projects sent this hour", {}},
        {{{507}}, "the server has no room left for it", {}},
        {{{403, R"({"error": "no"})"}}, "the server answered 403", {}},
        {shrinking, "the server takes no piece of", {}},
        {empty_200s, "the connection failed: too many failed attempts", {1, 2, 3, 4, 5, 5, 5}},
        {{{200, R"({"received": 99999999, "complete": false})", false}}, "the project could not be written", {}},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.reason);
        pauses.clear();
        server.script(ending.answers);
        const std::size_t reports = server.reports().size();
        EXPECT_THAT(text_of(send(project(bytes))),
                    StartsWith(sformat("Bug report sent, without the project: {}", ending.reason)));
        EXPECT_EQ(pauses, ending.pauses);
        ASSERT_EQ(server.reports().size(), reports + 1);
        EXPECT_THAT(server.reports().back().fields[3].content,
                    HasSubstr(sformat("Project: attached, but not sent ({}", ending.reason)));
        server.script({});
    }
}

TEST_F(ReportSendTest, A413HalvesThePieceThatWentAndStopsAtTheSmallestPiece) {
    server.script(std::vector<ReportServer::Answer>(5, {413, "", false}));
    EXPECT_THAT(text_of(send(project(std::string(600 << 10, 'p')))),
                StartsWith("Bug report sent, without the project: the server takes no piece of 150 KiB (HTTP 413)"));
    std::vector<std::size_t> pieces;
    for (const ReportServer::Request& request : server.requests())
        if (request.path.ends_with("bug-report-project.php"))
            pieces.push_back(request.fields[4].content.size());
    EXPECT_THAT(pieces, ElementsAre(600U << 10, 300U << 10, 150U << 10));
}

TEST_F(ReportSendTest, AReportThatCannotGoIsSavedQueuedAndSentAgainOnceAsItWasShown) {
    server.answer_reports_with(503, "later");
    const BugReportSendOutcome outcome = send();
    const auto* failed = std::get_if<send_outcome::Failed>(&outcome);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->queued);
    const std::vector<std::filesystem::path> saved = [&] {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(logs.path()))
            if (entry.path().filename().string().starts_with("bug_report_"))
                files.push_back(entry.path());
        return files;
    }();
    ASSERT_THAT(saved, SizeIs(1));
    EXPECT_EQ(tr(failed->text), sformat("Bug report not sent: the bug report service answered HTTP 503 Service "
                                        "Unavailable.\nIt is saved in {} and will be sent automatically: Korvel tries "
                                        "again at each start and every 5 minutes. 1 report(s) waiting.",
                                        saved[0].string()));
    const std::vector<PendingBugReport> queued = load_bug_report_queue();
    ASSERT_THAT(queued, SizeIs(1));
    EXPECT_EQ(queued[0].description, "it broke");

    // What the program logs after Send is not part of the report, nor the version that it was updated to since.
    ASSERT_TRUE(write_file_atomically(logs / "korvel.log", numbered_lines(1, 200)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // A resend in another second is the same too.
    server.answer_reports_with(200);
    BugReportService updated = service();
    updated.version = "1.8.0";
    resend_queued_bug_reports(updated, ResendPass::StartUp);
    resend_queued_bug_reports(updated, ResendPass::Periodic);
    const std::vector<ReportServer::Request> reports = server.reports();
    ASSERT_THAT(reports, SizeIs(2)) << "the failed one, then one resend";
    ASSERT_EQ(reports[1].fields.size(), reports[0].fields.size());
    for (std::size_t i = 0; i < reports[0].fields.size(); ++i) {
        EXPECT_EQ(reports[1].fields[i].name, reports[0].fields[i].name);
        EXPECT_EQ(reports[1].fields[i].file_name, reports[0].fields[i].file_name);
        EXPECT_EQ(reports[1].fields[i].content, reports[0].fields[i].content) << reports[0].fields[i].name;
    }
    EXPECT_THAT(load_bug_report_queue(), IsEmpty());
}

/// A service on the loopback that keeps each request as its bytes came, and hangs up on the first without a word, as
/// when its answer is lost on the way back; the others it answers 200.
class LosingServer {
public:
    /// The pieces of a project go to `pieces_to`, whose answers come back.
    explicit LosingServer(const ReportServer* pieces_to = nullptr) : pieces_to_(pieces_to) {
        listening_ = Descriptor(socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
        socklen_t size = sizeof address;
        EXPECT_EQ(bind(listening_.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(listen(listening_.get(), 4), 0);
        EXPECT_EQ(getsockname(listening_.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
        port_ = ntohs(address.sin_port);
        thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
    }
    ~LosingServer() {
        thread_.request_stop();
        shutdown(listening_.get(), SHUT_RDWR);
    }

    std::string url() const { return sformat("http://127.0.0.1:{}/api/korvel", port_); }

    /// Each request's head and body, in the order they came.
    std::vector<std::pair<std::string, std::string>> requests() const {
        const std::scoped_lock lock(mutex_);
        return requests_;
    }

private:
    void serve(const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            const Descriptor connection(accept(listening_.get(), nullptr, nullptr));
            if (!connection)
                return;
            std::string bytes;
            std::size_t head_end = std::string::npos;
            while ((head_end = bytes.find("\r\n\r\n")) == std::string::npos && connection.read_some(bytes).value_or(0))
                ;
            std::string head = bytes.substr(0, head_end);
            const std::size_t length_at = to_lower(head).find("content-length:");
            const std::size_t length = length_at == std::string::npos ? 0 : std::stoul(head.substr(length_at + 15));
            std::string body = bytes.substr(std::min(bytes.size(), head_end + 4));
            while (body.size() < length && connection.read_some(body).value_or(0))
                ;
            if (pieces_to_ && head.contains("bug-report-project.php")) {
                std::ignore = connection.write_all(forwarded(head, body));
                continue;
            }
            const std::scoped_lock lock(mutex_);
            requests_.emplace_back(std::move(head), std::move(body));
            if (requests_.size() > 1)
                std::ignore = connection.write_all("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
    }

    /// The answer of the other server to a piece of a project, as this one sends it back.
    std::string forwarded(const std::string& head, const std::string& body) const {
        const std::size_t type_at = to_lower(head).find("content-type:");
        const std::string type =
            std::string(trim(head.substr(type_at + 13, head.find("\r\n", type_at) - type_at - 13)));
        httplib::Client client(pieces_to_->url().substr(0, pieces_to_->url().find("/api")));
        const httplib::Result answer = client.Post("/api/korvel/bug-report-project.php", body, type);
        if (!answer)
            return "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        return sformat("HTTP/1.1 {} Forwarded\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", answer->status,
                       answer->body.size(), answer->body);
    }

    const ReportServer* pieces_to_ = nullptr;
    Descriptor listening_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> requests_;
    std::jthread thread_;
};

/// A report whose first answer is lost goes again as the same bytes, boundary and all, with its id in a field of
/// its own: a service that had it tells the second for the same report.
TEST_F(ReportSendTest, AReportWhoseAnswerWasLostGoesAgainAsTheSameBytesWithItsId) {
    LosingServer losing;
    const BugReportSendOutcome outcome =
        run_bug_report_send(service(losing.url()), "it broke", "a@b.c", std::nullopt, stage, cancelled);
    ASSERT_TRUE(std::holds_alternative<send_outcome::Failed>(outcome)) << text_of(outcome);
    const std::vector<PendingBugReport> queued = load_bug_report_queue();
    ASSERT_THAT(queued, SizeIs(1));
    resend_queued_bug_reports(service(losing.url()), ResendPass::StartUp);
    EXPECT_THAT(load_bug_report_queue(), IsEmpty());

    const std::vector<std::pair<std::string, std::string>> requests = losing.requests();
    ASSERT_GE(requests.size(), 2U);
    const auto content_type = [](const std::string& head) {
        const std::size_t at = to_lower(head).find("content-type:");
        return at == std::string::npos ? std::string() : head.substr(at, head.find("\r\n", at) - at);
    };
    EXPECT_THAT(content_type(requests[0].first), StartsWith("Content-Type: multipart/form-data; boundary="));
    for (const auto& [head, body] : requests) {
        EXPECT_EQ(content_type(head), content_type(requests[0].first));
        EXPECT_EQ(body, requests[0].second);
    }
    EXPECT_THAT(requests[0].second,
                HasSubstr(sformat("Content-Disposition: form-data; name=\"report_id\"\r\n\r\n{}\r\n", queued[0].id)));
}

/// The same holds for a report with a project: the queued report keeps its upload, and the service gets it again in
/// the same bytes.
TEST_F(ReportSendTest, AReportWithAProjectGoesAgainWithItsUploadAsTheSameBytes) {
    LosingServer losing(&server);
    const BugReportSendOutcome outcome = run_bug_report_send(service(losing.url()), "it broke", "a@b.c",
                                                             project(std::string(3000, 'p')), stage, cancelled);
    ASSERT_TRUE(std::holds_alternative<send_outcome::Failed>(outcome)) << text_of(outcome);
    EXPECT_THAT(text_of(outcome), EndsWith("\n\nThe project goes with it: it is uploaded already."));
    EXPECT_EQ(server.project(), std::string(3000, 'p'));
    const std::vector<PendingBugReport> queued = load_bug_report_queue();
    ASSERT_THAT(queued, SizeIs(1));
    ASSERT_TRUE(queued[0].project.uploaded);
    EXPECT_EQ(queued[0].project.uploaded->project_name, "box.kvl");
    resend_queued_bug_reports(service(losing.url()), ResendPass::StartUp);
    EXPECT_THAT(load_bug_report_queue(), IsEmpty());

    const std::vector<std::pair<std::string, std::string>> requests = losing.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[1].second, requests[0].second);
    EXPECT_THAT(requests[0].second,
                HasSubstr(sformat("name=\"project_upload\"\r\n\r\n{}\r\n", queued[0].project.uploaded->upload_id)));
    EXPECT_THAT(requests[0].second, HasSubstr("Project: box.kvl (uploaded with this report)"));
}

TEST(BugReportQueueFile, KeepsWhatAReportSaidOfItsProject) {
    PendingBugReport uploaded = report("u");
    uploaded.project.uploaded = UploadedProject{"abc", "box.kvl"};
    PendingBugReport not_sent = report("n");
    not_sent.project.not_sent_reason = "too large";
    const BugReportQueueFile queue{.reports = {uploaded, not_sent, report("plain")}};
    const std::string text = write_bug_report_queue(queue);
    EXPECT_THAT(text, HasSubstr(R"("project": {)"));
    EXPECT_EQ(read_bug_report_queue(text).value(), queue);
    const std::string_view bad_projects[] = {
        R"("project": 1)",
        R"("project": {"upload_id": "abc"})",
        R"("project": {"upload_id": "abc", "project_name": 2})",
        R"("project": {"upload_id": "a", "project_name": "b", "not_sent_reason": "c"})",
    };
    for (const std::string_view bad : bad_projects) {
        const std::string entry = sformat(
            R"([{{"id":"x","description":"d","system_info":"s","log_contents":"l","timestamp":1,"retry_count":0,{}}}])",
            bad);
        const BugReportQueueFile read = read_bug_report_queue(entry).value();
        EXPECT_THAT(read.reports, IsEmpty()) << bad;
        ASSERT_THAT(read.unreadable, SizeIs(1)) << bad;
        EXPECT_THAT(read.unreadable[0].error, HasSubstr("project")) << bad;
    }
}

/// The boundary stands outside every field, even one that holds the first choice for it, and stays the same for the
/// same fields and seed; a quotation mark or a line break in a name cannot end its quotes.
TEST(MultipartForm, TheBoundaryOccursInNoFieldAndTheBodyIsTheSameEachTime) {
    std::vector<FormField> fields{{.name = "a\"b\r\n", .content = "x"},
                                  {.name = "log", .content = "y", .file_name = "k.log", .content_type = "text/plain"}};
    const std::string first = form_boundary(fields, "seed");
    EXPECT_EQ(form_boundary(fields, "seed"), first);
    EXPECT_NE(form_boundary(fields, "other seed"), first);
    fields[0].content = sformat("--{}--", first);
    const std::string second = form_boundary(fields, "seed");
    EXPECT_NE(second, first);
    EXPECT_EQ(multipart_form_body(fields, second),
              sformat("--{0}\r\nContent-Disposition: form-data; name=\"a%22b%0D%0A\"\r\n\r\n--{1}--\r\n"
                      "--{0}\r\nContent-Disposition: form-data; name=\"log\"; filename=\"k.log\"\r\n"
                      "Content-Type: text/plain\r\n\r\ny\r\n--{0}--\r\n",
                      second, first));
}

TEST_F(ReportSendTest, CancelWhileAnotherWindowHoldsTheQueueQueuesNothing) {
    server.answer_reports_with(503, "later");
    std::optional<BugReportSendOutcome> outcome;
    {
        // Another window's pass holds the queue for as long as its own sends take.
        Result<LockedBugReportQueue> held = LockedBugReportQueue::take();
        ASSERT_TRUE(held);
        std::jthread sender([&] { outcome = send(); });
        // The report is saved on its own before it waits for the queue.
        const auto saved = [&] {
            for (const auto& entry : std::filesystem::directory_iterator(logs.path()))
                if (entry.path().filename().string().starts_with("bug_report_"))
                    return true;
            return false;
        };
        while (!saved())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancelled = true;
    }
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<send_outcome::Cancelled>(*outcome));
    EXPECT_THAT(load_bug_report_queue(), IsEmpty());
}

TEST_F(ReportSendTest, ARefusedReportIsSavedButNotQueuedAndEachAnswerHasItsText) {
    struct Case {
        int status;
        std::string_view reason;
        bool queued;
    };
    const Case cases[] = {
        {413, "the bug report service refused it (HTTP 413 Payload Too Large).", false},
        {400, "the bug report service refused it (HTTP 400 Bad Request).", false},
        {429, "the bug report service answered HTTP 429 Too Many Requests.", true},
        {500, "the bug report service answered HTTP 500 Internal Server Error.", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.status);
        server.answer_reports_with(test.status, "\x1b[2J refused");
        const BugReportSendOutcome outcome = send();
        const auto* failed = std::get_if<send_outcome::Failed>(&outcome);
        ASSERT_TRUE(failed);
        EXPECT_THAT(tr(failed->text), StartsWith(sformat("Bug report not sent: {}\nIt is saved in ", test.reason)));
        EXPECT_EQ(failed->queued, test.queued);
        EXPECT_EQ(tr(failed->text).ends_with(": please send that file to help@korvel.invalid."), !test.queued);
        EXPECT_EQ(load_bug_report_queue().size(), test.queued ? 1U : 0U);
        if (Result<LockedBugReportQueue> locked = LockedBugReportQueue::take()) {
            locked->queue().reports.clear();
            ASSERT_TRUE(locked->save());
        }
    }
    // A queued report that the service then refuses leaves the queue unsent again.
    ASSERT_TRUE(queue_bug_report(report("refused")));
    server.answer_reports_with(422);
    resend_queued_bug_reports(service(), ResendPass::StartUp);
    EXPECT_THAT(load_bug_report_queue(), IsEmpty());
}

TEST_F(ReportSendTest, AnAnswerOf2xxIsADeliveryWhateverItsBody) {
    for (const std::string& body : {std::string(17 << 20, 'x'), std::string("\xff\xfe{not json")}) {
        server.answer_reports_with(200, body);
        EXPECT_EQ(text_of(send()), "Bug report sent successfully! Thank you for helping improve Korvel.");
    }
    EXPECT_THAT(load_bug_report_queue(), IsEmpty()) << "nothing to send again";
    EXPECT_THAT(server.reports(), SizeIs(2));
}

TEST_F(ReportSendTest, AnAnswerOf2xxThatComesWithCancelIsADelivery) {
    server.answer_reports_with(200, std::string(64 << 20, 'x'));
    server.halfway_through_answers_to_reports([this] { cancelled = true; });
    EXPECT_EQ(text_of(send()), "Bug report sent successfully! Thank you for helping improve Korvel.");
    EXPECT_THAT(load_bug_report_queue(), IsEmpty());
    EXPECT_THAT(server.reports(), SizeIs(1));
}

TEST_F(ReportSendTest, CancelOnAHangingServiceEndsTheSendAtOnceAndQueuesNothing) {
    server.hang_reports(true);
    std::optional<BugReportSendOutcome> outcome;
    std::jthread sending([&] { outcome = send(); });
    const testing_support::WaitLimit limit(std::chrono::seconds(60));
    while (server.reports().empty() && !limit.passed())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_THAT(server.reports(), SizeIs(1)) << "the service holds the report without answering";
    const auto cancelled_at = std::chrono::steady_clock::now();
    cancelled = true;
    sending.join();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(30)) << "not the 120 s timeout";
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<send_outcome::Cancelled>(*outcome));
    EXPECT_THAT(load_bug_report_queue(), IsEmpty());
    server.hang_reports(false);
}

TEST_F(ReportSendTest, APeriodicPassGivesUpAfter20Passes) {
    ASSERT_TRUE(queue_bug_report(report("old", 20)));
    ASSERT_TRUE(queue_bug_report(report("young", 3)));
    server.answer_reports_with(500);
    resend_queued_bug_reports(service(), ResendPass::Periodic);
    EXPECT_THAT(load_bug_report_queue(), ElementsAre(report("young", 4)));
    EXPECT_THAT(server.reports(), SizeIs(1)) << "the one given up on is not sent";
}

TEST_F(ReportSendTest, EachStartCountsOneAttempt) {
    ASSERT_TRUE(queue_bug_report(report("offline")));
    const auto retries = [] {
        const std::vector<PendingBugReport> queue = load_bug_report_queue();
        return queue.empty() ? 0U : queue.front().retry_count;
    };
    for (std::uint32_t start = 1; start <= 3; ++start) {
        start_bug_report_queue_sender(service("http://127.0.0.1:9/api"));
        const testing_support::WaitLimit limit(std::chrono::seconds(60));
        while (retries() < start && !limit.passed())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // Time for a second pass, were there one.
        EXPECT_EQ(retries(), start);
    }
}

TEST_F(ReportSendTest, AFormThatCannotBeSentSendsNothing) {
    EXPECT_THAT(text_of(send({}, " \n ")), StartsWith("Failed to send bug report: Bug description cannot be empty"));
    EXPECT_THAT(server.reports(), IsEmpty());
    environment.set("KORVEL_BUG_REPORT_SERVICE", "http://reports.example.invalid/api//");
    EXPECT_EQ(bug_report_service_url(service(), "bug-report.php"), "http://reports.example.invalid/api/bug-report.php");
    EXPECT_THAT(text_of(send()), StartsWith("Bug report not sent: the network is unavailable"))
        << "no plain HTTP beyond the loopback";
    environment.unset("KORVEL_BUG_REPORT_SERVICE");
    cancelled = true;
    EXPECT_EQ(text_of(send(project("p"))), "cancelled");
}

} // namespace
} // namespace korvel::platform
