#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Reports that could not be sent wait in one queue for the whole process, kept in "bug_report_queue.json" in the
// state folder (readable by the user alone), and go out again at start-up and every five minutes.

namespace korvel::platform {

/// A bug report waiting to be sent. The fields, in this order, are those of the queue file.
struct PendingBugReport {
    std::string id; ///< "bug_report_", the creation time in Unix seconds, "_", a random number.
    std::string description;
    std::string reporter_email;
    std::string system_info;
    std::string log_contents;
    std::uint64_t timestamp = 0; ///< The creation time, in seconds since the Unix epoch.
    std::uint32_t retry_count = 0;

    bool operator==(const PendingBugReport&) const = default;
};

/// The queue file as text: a JSON array, indented by two spaces, "[]" when empty.
std::string write_bug_report_queue(const std::vector<PendingBugReport>& queue);

/// The reports of a queue file's text; any error in any report makes the whole text unreadable.
Result<std::vector<PendingBugReport>> read_bug_report_queue(std::string_view text);

/// Where the queue file lives; its folder is created if need be.
std::filesystem::path bug_report_queue_path();

/// The process-wide queue, behind its lock; read from its file on first use.
struct BugReportQueue {
    std::mutex mutex;
    std::vector<PendingBugReport> reports;
};
BugReportQueue& shared_bug_report_queue();

/// Reads the queue file: an empty queue when there is none or it does not read, which is logged.
std::vector<PendingBugReport> load_bug_report_queue();

/// Writes the whole queue through a new file renamed over the old one, so that an interrupted write never leaves a
/// damaged queue. A failure is logged; the queue in memory keeps every report.
void save_bug_report_queue(const std::vector<PendingBugReport>& queue);

/// These run with the queue's lock held, and save the queue.
void queue_bug_report(std::vector<PendingBugReport>& queue, PendingBugReport report);
std::vector<PendingBugReport> increment_bug_report_retries(std::vector<PendingBugReport>& queue);
void remove_pending_bug_report(std::vector<PendingBugReport>& queue, std::string_view id);

} // namespace korvel::platform
