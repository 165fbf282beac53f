#pragma once

#include "base/folder_lock.h"
#include "base/result.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Reports that could not be sent wait in one queue for all the windows of this user, kept in "bug_report_queue.json"
// in the state folder (readable by the user alone), and go out again at start-up and every five minutes. Every
// change reads the file, changes it and writes it back whole under a lock that each window takes, so that no window
// undoes what another queued or sent.

namespace korvel::platform {

/// What a report says of the project attached to it: sent under an upload id, or not sent and why.
struct UploadedProject {
    std::string upload_id;
    std::string project_name;

    bool operator==(const UploadedProject&) const = default;
};
struct ProjectAttachment {
    std::optional<std::string> not_sent_reason; ///< In English, as the report that its maker reads.
    std::optional<UploadedProject> uploaded;

    bool operator==(const ProjectAttachment&) const = default;
};

/// A bug report waiting to be sent. The fields, in this order, are those of the queue file.
struct PendingBugReport {
    std::string id; ///< "bug_report_", the creation time in Unix seconds, "_", a random number.
    std::string description;
    std::string reporter_email;
    std::string system_info;
    std::string log_contents;
    std::uint64_t timestamp = 0; ///< The creation time, in seconds since the Unix epoch.
    std::uint32_t retry_count = 0;
    /// As the first attempt said it, so that every attempt sends the same form; the queue file has it only when a
    /// project was attached.
    ProjectAttachment project;

    bool operator==(const PendingBugReport&) const = default;
};

/// An entry of the queue file that does not read as a report: never sent, and written back as it stands.
struct UnreadableQueueEntry {
    std::string json; ///< The entry, as compact JSON.
    std::string error;

    bool operator==(const UnreadableQueueEntry&) const = default;
};

/// What the queue file holds.
struct BugReportQueueFile {
    std::vector<PendingBugReport> reports; ///< The oldest first.
    std::vector<UnreadableQueueEntry> unreadable;

    bool operator==(const BugReportQueueFile&) const = default;
};

/// The queue file as text: a JSON array, indented by two spaces, "[]" when empty; the unreadable entries last.
std::string write_bug_report_queue(const BugReportQueueFile& queue);

/// The entries of a queue file's text. An entry that is not a report is kept aside with the reason; only a text that
/// is not one JSON array fails as a whole.
Result<BugReportQueueFile> read_bug_report_queue(std::string_view text);

/// Where the queue file lives; its folder is created if need be.
std::filesystem::path bug_report_queue_path();

/// The queue file, held for changes: no other window or thread reads or writes it until this is destroyed.
class LockedBugReportQueue {
public:
    /// Waits for the lock and reads the file. A file that is not a queue at all is first moved aside (its new name is
    /// logged), so that nothing writes over it; a file that cannot be read is an error, and nothing is changed.
    static Result<LockedBugReportQueue> take();
    /// The same, but it stops waiting for another holder once `given_up` is true.
    static Result<LockedBugReportQueue> take(const std::atomic<bool>& given_up);

    BugReportQueueFile& queue() { return queue_; }

    /// Writes the queue through a new file renamed over the old one; a failure is logged and returned.
    Status save() const;

private:
    explicit LockedBugReportQueue(FolderLock lock) : lock_(std::move(lock)) {}
    /// Reads the file once its lock is taken.
    static Result<LockedBugReportQueue> read(Result<FolderLock> lock);

    FolderLock lock_;
    BugReportQueueFile queue_;
};

/// Adds the report to the queue file; the number of reports then waiting.
Result<std::size_t> queue_bug_report(PendingBugReport report);
/// The same, but it stops waiting for the queue, and queues nothing, once `given_up` is true.
Result<std::size_t> queue_bug_report(PendingBugReport report, const std::atomic<bool>& given_up);

/// Adds 1 to the count of every report, with a ceiling; the reports as they now are.
std::vector<PendingBugReport> increment_bug_report_retries(BugReportQueueFile& queue);

/// Removes every report with one of these ids, keeping the order of the rest.
void remove_pending_bug_reports(BugReportQueueFile& queue, std::span<const std::string> ids);

} // namespace korvel::platform
