#include "base/files.h"
#include "platform/bug_report/pending_report.h"
#include "platform/bug_report/report_contents.h"
#include "platform/bug_report/report_service.h"
#include "platform/tests/support/report_server.h"
#include "platform/tests/support/update_service.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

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
    const std::string without = build_report_body("1.7.1", "it broke", "a@b.c", "info", "log", {});
    EXPECT_THAT(without, HasSubstr("\nApplication Version: Korvel v1.7.1\nReporter Email: a@b.c\nReport ID: "));
    EXPECT_THAT(without, MatchesRegex("(.|\n)*Report ID: [0-9]+\n\nUser Description:\n-----------------\nit broke\n\n"
                                      "System Information:\n-------------------\ninfo\n\nApplication Logs \\(last 50 "
                                      "lines\\):\n----------------------------------\nlog"));
    EXPECT_THAT(build_report_body("1.7.1", "d", "e", "s", "l", {.uploaded = UploadedProject{"id", "box.kvl"}}),
                HasSubstr("\nProject: box.kvl (uploaded with this report)\n\nUser Description:"));
    EXPECT_THAT(build_report_body("1.7.1", "d", "e", "s", "l", {.not_sent_reason = "too large"}),
                HasSubstr("\nProject: attached, but not sent (too large)\n\nUser Description:"));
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

TEST(BugReportQueueFile, IsPrettyJsonThatReadsBackAndRefusesAnyBadReportWhole) {
    EXPECT_EQ(write_bug_report_queue({}), "[]");
    const std::string text = write_bug_report_queue({report("a", 5)});
    EXPECT_EQ(text, "[\n  {\n    \"id\": \"a\",\n    \"description\": \"d\",\n    \"reporter_email\": \"é@b\",\n"
                    "    \"system_info\": \"s\",\n    \"log_contents\": \"l\\n\",\n    \"timestamp\": 7,\n"
                    "    \"retry_count\": 5\n  }\n]");
    EXPECT_THAT(read_bug_report_queue(text).value(), ElementsAre(report("a", 5)));
    const auto without_email = read_bug_report_queue(
        R"([{"retry_count":0,"id":"x","description":"d","system_info":"s","log_contents":"l","timestamp":1,"extra":[]}])");
    EXPECT_EQ(without_email.value().front().reporter_email, "");
    EXPECT_EQ(read_bug_report_queue(R"([["x","d","e","s","l",1,2]])").value().front().retry_count, 2U);
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"([{"id":"x","id":"y","description":"d","system_info":"s","log_contents":"l","timestamp":1,"retry_count":0}])",
         "duplicate field `id`"},
        {R"([{"id":"x","system_info":"s","log_contents":"l","timestamp":1,"retry_count":0}])",
         "missing field `description`"},
        {R"([{"id":"x","description":"d","system_info":"s","log_contents":"l","timestamp":-1,"retry_count":0}])",
         "timestamp"},
        {R"([{"id":"x","description":"d","system_info":"s","log_contents":"l","timestamp":1,"retry_count":0.5}])",
         "retry_count"},
        {R"([{"id":"x","description":"d","system_info":"s","log_contents":"l","timestamp":1,"retry_count":4294967296}])",
         "retry_count"},
        {R"([["x","d","e","s","l",1]])", "struct PendingBugReport with 7 elements"},
        {"[] garbage", "not one JSON value"},
    };
    for (const auto& [queue, error] : refused)
        EXPECT_THAT(read_bug_report_queue(queue).error(), HasSubstr(error)) << queue;
}

TEST(BugReportQueueFile, IsReplacedWholeAndReadableByTheUserAlone) {
    const testing_support::Sandbox sandbox;
    std::vector<PendingBugReport> queue{report("a", 0), report("b", 5), report("c", 20)};
    EXPECT_THAT(increment_bug_report_retries(queue), ElementsAre(report("a", 1), report("b", 6), report("c", 21)));
    const std::filesystem::path path = bug_report_queue_path();
    EXPECT_EQ(path.parent_path().filename(), "korvel");
    EXPECT_EQ(load_bug_report_queue(), queue);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    remove_pending_bug_report(queue, "b");
    save_bug_report_queue(queue);
    // A save that a kill cut short is gone at the next start's first reading.
    const std::filesystem::path cut_short = path.parent_path() / ".bug_report_queue_Ab12Cd";
    ASSERT_TRUE(write_file_atomically(cut_short, "[{\"id\": "));
    std::filesystem::last_write_time(cut_short, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_THAT(load_bug_report_queue(), ElementsAre(report("a", 1), report("c", 21)));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
        files.push_back(entry.path().filename());
    EXPECT_THAT(files, ElementsAre("bug_report_queue.json")) << "no temporary file is left";
}

/// A send from the window to a service on the loopback, whose pauses only take note.
class ReportSendTest : public Test {
protected:
    ReportSendTest() {
        environment.unset("KORVEL_BUG_REPORT_SERVICE");
        environment.set("TMPDIR", temporary.path());
        BugReportQueue& queue = shared_bug_report_queue();
        const std::scoped_lock lock(queue.mutex);
        queue.reports.clear();
        EXPECT_TRUE(write_file_atomically(logs / "korvel.log", numbered_lines(1, 120)));
    }

    BugReportService service() {
        return {.base_url = server.url(),
                .support_email = "help@korvel.invalid",
                .version = "1.7.1",
                .log_folder = logs.path(),
                .pause = [this](std::chrono::seconds wait) { pauses.push_back(static_cast<int>(wait.count())); }};
    }

    ProjectToAttach project(std::string bytes) const {
        return {"box.kvl", [bytes](const std::filesystem::path& path) { return write_file_atomically(path, bytes); }};
    }

    BugReportSendOutcome send(std::optional<ProjectToAttach> attached = {}, std::string description = "it broke") {
        return run_bug_report_send(service(), std::move(description), "a@b.c", std::move(attached), stage, cancelled);
    }

    static std::string text_of(const BugReportSendOutcome& outcome) {
        return std::visit(
            [](const auto& ended) {
                if constexpr (requires { ended.text; })
                    return ended.text;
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
    EXPECT_EQ(text_of(send()), "Bug report sent successfully! Thank you for helping improve Korvel.");
    const std::vector<ReportServer::Request> reports = server.reports();
    ASSERT_THAT(reports, SizeIs(1));
    EXPECT_EQ(reports[0].user_agent, "Korvel/1.7.1");
    std::vector<std::string> names;
    for (const ReportServer::Field& field : reports[0].fields)
        names.push_back(field.name);
    EXPECT_THAT(names, ElementsAre("app", "version", "reporter_email", "body", "log"));
    EXPECT_EQ(reports[0].fields[4].file_name, "korvel.log");
    EXPECT_EQ(reports[0].fields[4].content, numbered_lines(1, 120));
    EXPECT_THAT(reports[0].fields[3].content, EndsWith(numbered_lines(71, 119) + "line 120"));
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
    EXPECT_THAT(names,
                ElementsAre("app", "version", "reporter_email", "body", "project_upload", "project_name", "log"));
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
        {shrinking, "the project is too large (over 4 GB)", {}},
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

TEST_F(ReportSendTest, AReportThatCannotGoIsSavedQueuedAndSentAgainOnce) {
    server.answer_reports_with(503, "later");
    const std::string failed = text_of(send());
    EXPECT_THAT(failed, StartsWith("Failed to send bug report: Bug Report Service Unavailable\n"));
    EXPECT_THAT(failed, HasSubstr("\n\n1 report(s) pending.\n\nThe system checks connectivity every 5 minutes."));
    EXPECT_THAT(failed, EndsWith("Please send the report manually to: help@korvel.invalid"));
    const std::vector<PendingBugReport> queued = load_bug_report_queue();
    ASSERT_THAT(queued, SizeIs(1));
    EXPECT_EQ(queued[0].description, "it broke");

    server.answer_reports_with(200);
    resend_queued_bug_reports(service(), ResendPass::StartUp);
    resend_queued_bug_reports(service(), ResendPass::Periodic);
    EXPECT_THAT(server.reports(), SizeIs(2)) << "the failed one, then one resend";
    EXPECT_THAT(load_bug_report_queue(), IsEmpty());
    EXPECT_THAT(shared_bug_report_queue().reports, IsEmpty());
}

TEST_F(ReportSendTest, APeriodicPassGivesUpAfter20Passes) {
    {
        BugReportQueue& queue = shared_bug_report_queue();
        const std::scoped_lock lock(queue.mutex);
        queue.reports = {report("old", 20), report("young", 3)};
    }
    server.answer_reports_with(500);
    resend_queued_bug_reports(service(), ResendPass::Periodic);
    EXPECT_THAT(load_bug_report_queue(), ElementsAre(report("young", 4)));
    EXPECT_THAT(server.reports(), SizeIs(1)) << "the one given up on is not sent";
}

TEST_F(ReportSendTest, AFormThatCannotBeSentSendsNothing) {
    EXPECT_THAT(text_of(send({}, " \n ")), StartsWith("Failed to send bug report: Bug description cannot be empty"));
    EXPECT_THAT(server.reports(), IsEmpty());
    environment.set("KORVEL_BUG_REPORT_SERVICE", "http://reports.example.invalid/api//");
    EXPECT_EQ(bug_report_service_url(service(), "bug-report.php"), "http://reports.example.invalid/api/bug-report.php");
    EXPECT_THAT(text_of(send()), HasSubstr("Network Unavailable")) << "no plain HTTP beyond the loopback";
    environment.unset("KORVEL_BUG_REPORT_SERVICE");
    cancelled = true;
    EXPECT_EQ(text_of(send(project("p"))), "cancelled");
}

} // namespace
} // namespace korvel::platform
