#pragma once

#include "base/result.h"
#include "platform/bug_report/pending_report.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// What a bug report carries besides the user's words: the system, the log, and the text that the service receives.

namespace korvel::platform {

/// The sound system as the settings have it, for the report.
struct AudioSummary {
    std::string host = "Alsa";
    std::optional<std::string> input_device;
    std::optional<std::string> output_device;
};

/// The whole text of the newest log, "No log file found" when there is none.
Result<std::string> read_log_file(const std::filesystem::path& log_folder);

/// How the system information begins: the version of the program that took the report follows it.
inline constexpr std::string_view version_line_label = "Korvel Version: ";

/// The version, the date, the system, the processor, the memory and the sound system, one per line.
std::string collect_system_info(std::string_view version, const AudioSummary& audio);

/// The text of the form's "body": the report, dated by its timestamp, and the last 50 lines of its log.
std::string build_report_body(std::string_view version, const PendingBugReport& report,
                              const ProjectAttachment& attachment);

/// The last `count` lines of a log, without their carriage returns.
std::string last_lines(std::string_view text, std::size_t count);

/// The text with the home folder written "~" wherever it stands as a whole folder name, so that a report does not
/// carry the login name in every path of its log.
std::string without_home_folder(std::string_view text, std::string_view home);

/// Writes the report to "bug_report_{stamp}.txt" beside the newest log (or in the current folder); the file's path.
Result<std::string> save_report_locally(const std::filesystem::path& log_folder, const PendingBugReport& report,
                                        std::string_view support_email);

/// A new report for the queue, with a fresh id.
PendingBugReport new_pending_bug_report(std::string description, std::string reporter_email, std::string system_info,
                                        std::string log_contents);

/// A random 64-bit number from a generator of this thread's, seeded by the system.
std::uint64_t random_u64();

/// The current time in UTC, as "%Y-%m-%d %H:%M:%S UTC" or as "%Y%m%d_%H%M%S".
std::string utc_display_date();
std::string utc_file_stamp();

} // namespace korvel::platform
