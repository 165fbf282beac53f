#include "platform/bug_report/pending_report.h"

#include "base/files.h"
#include "base/folders.h"
#include "base/json.h"
#include "base/log.h"
#include "base/unicode.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace korvel::platform {
namespace {

const log::Target bug_report_log{"korvel::bug_report"};

constexpr std::string_view queue_file_name = "bug_report_queue.json";
/// The temporary file of a queue save, renamed over the queue once written.
constexpr std::string_view queue_save_prefix = ".bug_report_queue_";
constexpr std::array<std::string_view, 7> field_names{"id",           "description", "reporter_email", "system_info",
                                                      "log_contents", "timestamp",   "retry_count"};
/// The queue is written for people to read, each report with its fields in their order.
constexpr JsonLayout queue_layout{.indent = 2, .first_keys = field_names};
/// How the reader says that a key is given twice.
constexpr std::string_view duplicate_key_error = "duplicate field";

Json to_json(const PendingBugReport& report) {
    Json::Object object{{"id", report.id},
                        {"description", report.description},
                        {"reporter_email", report.reporter_email},
                        {"system_info", report.system_info},
                        {"log_contents", report.log_contents},
                        {"timestamp", report.timestamp},
                        {"retry_count", report.retry_count}};
    const ProjectAttachment& project = report.project;
    if (project.uploaded)
        object.emplace("project", Json::Object{{"upload_id", project.uploaded->upload_id},
                                               {"project_name", project.uploaded->project_name}});
    else if (project.not_sent_reason)
        object.emplace("project", Json::Object{{"not_sent_reason", *project.not_sent_reason}});
    return object;
}

Result<std::string> text_of(const Json& value, std::string_view field) {
    if (!value.string())
        return fail("invalid type for `{}`: expected a string", field);
    return *value.string();
}

Result<std::uint64_t> unsigned_of(const Json& value, std::string_view field, std::uint64_t max) {
    const std::optional<std::uint64_t> number = value.natural();
    if (!number || *number > max)
        return fail("invalid value for `{}`: expected an integer from 0 to {}", field, max);
    return *number;
}

/// One report from the values of its seven fields, in field order; an absent e-mail reads as empty.
Result<PendingBugReport> report_from(const std::array<const Json*, 7>& values) {
    PendingBugReport report;
    std::string* texts[] = {&report.id, &report.description, &report.reporter_email, &report.system_info,
                            &report.log_contents};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        if (!values[i]) {
            if (field_names[i] == "reporter_email")
                continue;
            return fail("missing field `{}`", field_names[i]);
        }
        Result<std::string> text = text_of(*values[i], field_names[i]);
        if (!text)
            return std::unexpected(text.error());
        *texts[i] = std::move(*text);
    }
    for (std::size_t i : {std::size_t{5}, std::size_t{6}})
        if (!values[i])
            return fail("missing field `{}`", field_names[i]);
    const Result<std::uint64_t> timestamp = unsigned_of(*values[5], "timestamp", UINT64_MAX);
    const Result<std::uint64_t> retries = unsigned_of(*values[6], "retry_count", UINT32_MAX);
    if (!timestamp || !retries)
        return std::unexpected(!timestamp ? timestamp.error() : retries.error());
    report.timestamp = *timestamp;
    report.retry_count = static_cast<std::uint32_t>(*retries);
    return report;
}

/// The project of a report as the queue file writes it: absent when none was attached.
Result<ProjectAttachment> project_from(const Json* value) {
    ProjectAttachment project;
    if (!value)
        return project;
    if (!value->object())
        return fail("invalid type for `project`: expected an object");
    const auto text_at = [&](std::string_view key) -> Result<std::optional<std::string>> {
        if (!value->contains(key))
            return std::nullopt;
        Result<std::string> text = text_of((*value)[key], sformat("project.{}", key));
        if (!text)
            return std::unexpected(text.error());
        return std::move(*text);
    };
    const Result<std::optional<std::string>> upload_id = text_at("upload_id");
    const Result<std::optional<std::string>> name = text_at("project_name");
    const Result<std::optional<std::string>> reason = text_at("not_sent_reason");
    for (const auto* read : {&upload_id, &name, &reason})
        if (!*read)
            return std::unexpected(read->error());
    if (upload_id->has_value() != name->has_value() || (upload_id->has_value() && reason->has_value()))
        return fail("invalid value for `project`: an upload_id and a project_name, or a not_sent_reason");
    if (*upload_id)
        project.uploaded = UploadedProject{**upload_id, **name};
    project.not_sent_reason = *reason;
    return project;
}

Result<PendingBugReport> read_pending_bug_report(const Json& value) {
    std::array<const Json*, 7> values{};
    if (value.array()) {
        if (value.items().size() != field_names.size())
            return fail("invalid length {}, expected struct PendingBugReport with 7 elements", value.items().size());
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = &value.items()[i];
        return report_from(values);
    }
    if (!value.object())
        return fail("invalid type: expected struct PendingBugReport");
    for (std::size_t i = 0; i < values.size(); ++i)
        if (value.contains(field_names[i]))
            values[i] = &value[field_names[i]];
    Result<PendingBugReport> report = report_from(values);
    if (!report)
        return report;
    Result<ProjectAttachment> attachment = project_from(value.contains("project") ? &value["project"] : nullptr);
    if (!attachment)
        return std::unexpected(attachment.error());
    report->project = std::move(*attachment);
    return report;
}

/// The texts of the elements of a JSON array that has been read already, so that an entry is kept exactly as it
/// was written.
std::vector<std::string_view> array_elements(std::string_view text) {
    std::vector<std::string_view> elements;
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth == 1)
                start = at + 1;
        } else if (c == ']' || c == '}' || (c == ',' && depth == 1)) {
            if (depth == 1 && !trim(text.substr(start, at - start)).empty())
                elements.push_back(trim(text.substr(start, at - start)));
            if (c == ',')
                start = at + 1;
            else
                --depth;
        }
    }
    return elements;
}

/// True only when we know that nothing is there; a file that we may not even look at is not missing.
bool is_missing(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::status(path, ignored).type() == std::filesystem::file_type::not_found;
}

/// Renames a queue file that does not read to a name of its own beside it, where nothing writes over it.
Status move_aside(const std::filesystem::path& path) {
    const std::filesystem::path aside = path.parent_path() / sformat("bug_report_queue_unreadable_{}.json",
                                                                     static_cast<std::int64_t>(std::time(nullptr)));
    std::error_code error;
    std::filesystem::rename(path, aside, error);
    if (error)
        return fail("cannot move {} aside: {}", path.string(), error.message());
    bug_report_log(log::Level::Warn, "The bug report queue {} does not read; it is kept as {}", path.string(),
                   aside.string());
    return {};
}

} // namespace

std::string write_bug_report_queue(const BugReportQueueFile& queue) {
    Json::Array reports;
    for (const PendingBugReport& report : queue.reports)
        reports.push_back(to_json(report));
    std::string text = Json(std::move(reports)).text(queue_layout);
    if (queue.unreadable.empty())
        return text;
    // The entries that did not read go back as they were written: read again, they would not say the same.
    text.pop_back();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    for (const UnreadableQueueEntry& entry : queue.unreadable)
        text += sformat("{}\n  {}", text.size() > 1 ? "," : "", entry.json);
    return text + "\n]";
}

namespace {

/// The entries of a queue in which some key is given twice, each read on its own, so that only the reports that
/// hold one are refused; nothing when the text is not one JSON array.
std::optional<std::vector<Result<Json>>> entries_read_apart(std::string_view text,
                                                            std::span<const std::string_view> written) {
    // The text with each entry replaced by null must still be an array of as many.
    std::string outline;
    std::size_t copied = 0;
    for (const std::string_view entry : written) {
        const auto at = static_cast<std::size_t>(entry.data() - text.data());
        outline.append(text.substr(copied, at - copied)).append("null");
        copied = at + entry.size();
    }
    outline += text.substr(copied);
    const Result<Json> shape = Json::parse(outline);
    if (!shape || shape->items().size() != written.size() || !shape->array())
        return std::nullopt;
    std::vector<Result<Json>> entries;
    for (const std::string_view entry : written) {
        Result<Json> read = Json::parse(entry);
        if (!read && !read.error().starts_with(duplicate_key_error))
            return std::nullopt;
        entries.push_back(std::move(read));
    }
    return entries;
}

} // namespace

Result<BugReportQueueFile> read_bug_report_queue(std::string_view text) {
    const std::vector<std::string_view> written = array_elements(text);
    // The reader refuses a key given twice in the whole text; the queue refuses only the report that has one.
    std::vector<Result<Json>> entries;
    if (Result<Json> queue = Json::parse(text); queue) {
        if (!queue->array())
            return fail("invalid type: expected a sequence of reports");
        entries.assign(queue->items().begin(), queue->items().end());
    } else if (std::optional<std::vector<Result<Json>>> apart =
                   queue.error().starts_with(duplicate_key_error) ? entries_read_apart(text, written) : std::nullopt) {
        entries = std::move(*apart);
    } else {
        return fail("the text is not one JSON value");
    }
    BugReportQueueFile file;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        Result<PendingBugReport> report =
            entries[index] ? read_pending_bug_report(*entries[index]) : fail(entries[index].error());
        if (report)
            file.reports.push_back(std::move(*report));
        else
            file.unreadable.push_back(
                {index < written.size() ? std::string(written[index]) : entries[index]->text(), report.error()});
    }
    return file;
}

std::filesystem::path bug_report_queue_path() {
    // The queue holds e-mail addresses and logs: it is state of this user's, not a cache that others may read.
    const std::optional<std::filesystem::path> state = user_state_dir();
    const char* temporary = std::getenv("TMPDIR");
    const std::filesystem::path folder =
        (state ? *state : std::filesystem::path(temporary && *temporary ? temporary : "/tmp")) / "korvel";
    (void)create_folders(folder);
    return folder / queue_file_name;
}

Result<LockedBugReportQueue> LockedBugReportQueue::take() {
    return read(FolderLock::take(bug_report_queue_path().parent_path()));
}

Result<LockedBugReportQueue> LockedBugReportQueue::take(const std::atomic<bool>& given_up) {
    return read(FolderLock::take(bug_report_queue_path().parent_path(), given_up));
}

Result<LockedBugReportQueue> LockedBugReportQueue::read(Result<FolderLock> lock) {
    const std::filesystem::path path = bug_report_queue_path();
    if (!lock)
        return std::unexpected(lock.error());
    LockedBugReportQueue held(std::move(*lock));
    remove_stale_temporary_files(path.parent_path(), queue_save_prefix); // Saves that a kill cut short.
    if (is_missing(path))
        return held;
    const Result<std::string> text = read_file(path);
    if (!text)
        return fail("cannot read the bug report queue {}: {}", path.string(), text.error());
    Result<BugReportQueueFile> queue =
        is_valid_utf8(*text) ? read_bug_report_queue(*text) : fail("the text is not UTF-8");
    if (!queue) {
        bug_report_log(log::Level::Warn, "Failed to parse bug report queue from disk ({}): {}", path.string(),
                       queue.error());
        if (const Status moved = move_aside(path); !moved)
            return std::unexpected(moved.error());
        return held;
    }
    for (const UnreadableQueueEntry& entry : queue->unreadable)
        bug_report_log(log::Level::Warn, "A bug report of the queue {} does not read and is kept unsent: {}",
                       path.string(), entry.error);
    held.queue_ = std::move(*queue);
    return held;
}

Status LockedBugReportQueue::save() const {
    const std::filesystem::path path = bug_report_queue_path();
    if (const Status written =
            write_file_atomically(path, write_bug_report_queue(queue_), {.prefix = queue_save_prefix, .mode = 0600});
        !written) {
        bug_report_log(log::Level::Warn, "Failed to save bug report queue to disk: {}", written.error());
        return written;
    }
    return {};
}

namespace {

Result<std::size_t> add_to_queue(Result<LockedBugReportQueue> locked, PendingBugReport report) {
    if (!locked) {
        bug_report_log(log::Level::Warn, "{}", locked.error());
        return std::unexpected(locked.error());
    }
    bug_report_log(log::Level::Info, "Adding bug report to queue: {}", report.id);
    locked->queue().reports.push_back(std::move(report));
    if (const Status saved = locked->save(); !saved)
        return std::unexpected(saved.error());
    return locked->queue().reports.size();
}

} // namespace

Result<std::size_t> queue_bug_report(PendingBugReport report) {
    return add_to_queue(LockedBugReportQueue::take(), std::move(report));
}

Result<std::size_t> queue_bug_report(PendingBugReport report, const std::atomic<bool>& given_up) {
    return add_to_queue(LockedBugReportQueue::take(given_up), std::move(report));
}

std::vector<PendingBugReport> increment_bug_report_retries(BugReportQueueFile& queue) {
    for (PendingBugReport& report : queue.reports)
        report.retry_count = report.retry_count == UINT32_MAX ? UINT32_MAX : report.retry_count + 1;
    return queue.reports;
}

void remove_pending_bug_reports(BugReportQueueFile& queue, std::span<const std::string> ids) {
    std::erase_if(queue.reports,
                  [&](const PendingBugReport& report) { return std::ranges::count(ids, report.id) > 0; });
}

} // namespace korvel::platform
