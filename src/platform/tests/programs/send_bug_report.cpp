// Sends a bug report as the window does, to KORVEL_BUG_REPORT_SERVICE, and prints how it ended:
//   send_bug_report send LOG_FOLDER [PROJECT_FILE]   the file stands for the project that the user attached
//   send_bug_report resend LOG_FOLDER                 one start-up pass over the queue, then one periodic pass

#include "base/files.h"
#include "base/system_words.h"
#include "platform/bug_report/report_service.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace korvel;
    using namespace korvel::platform;
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    const BugReportService service{.base_url = "https://reports.korvel.invalid/api/korvel",
                                   .support_email = "help@korvel.invalid",
                                   .version = "1.7.1",
                                   .log_folder = argv[2],
                                   .pause = [](std::chrono::seconds) {}};
    if (mode == "resend") {
        resend_queued_bug_reports(service, ResendPass::StartUp);
        resend_queued_bug_reports(service, ResendPass::Periodic);
        return 0;
    }
    std::optional<ProjectToAttach> project;
    if (argc > 3)
        project =
            ProjectToAttach{"box.kvl", [file = std::filesystem::path(argv[3])](const std::filesystem::path& path) {
                                const Result<std::string> bytes = read_file(file);
                                if (!bytes)
                                    return PhraseStatus(fail(Phrase::same(bytes.error())));
                                return in_systems_words(write_file_atomically(path, *bytes));
                            }};
    SharedSendStage stage;
    const std::atomic<bool> cancelled{false};
    const BugReportSendOutcome outcome = run_bug_report_send(service, "The phase jumps at 2 kHz.", "me@example.com",
                                                             std::move(project), stage, cancelled);
    std::visit(
        [](const auto& ended) {
            if constexpr (requires { ended.text; })
                std::fputs(tr(ended.text).c_str(), stdout);
            else
                std::fputs("cancelled", stdout);
        },
        outcome);
    return 0;
}
