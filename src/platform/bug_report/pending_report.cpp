#include "platform/bug_report/pending_report.h"

#include "base/files.h"
#include "base/folders.h"
#include "base/log.h"
#include "base/unicode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace korvel::platform {
namespace {

using Json = nlohmann::ordered_json;

const log::Target bug_report_log{"korvel::bug_report"};

constexpr std::string_view queue_file_name = "bug_report_queue.json";
/// The temporary file of a queue save, renamed over the queue once written.
constexpr std::string_view queue_save_prefix = ".bug_report_queue_";
constexpr std::array<std::string_view, 7> field_names{"id",           "description", "reporter_email", "system_info",
                                                      "log_contents", "timestamp",   "retry_count"};

Json to_json(const PendingBugReport& report) {
    Json object = Json::object();
    object["id"] = report.id;
    object["description"] = report.description;
    object["reporter_email"] = report.reporter_email;
    object["system_info"] = report.system_info;
    object["log_contents"] = report.log_contents;
    object["timestamp"] = report.timestamp;
    object["retry_count"] = report.retry_count;
    return object;
}

Result<std::string> text_of(const Json& value, std::string_view field) {
    if (!value.is_string())
        return fail("invalid type for `{}`: expected a string", field);
    return value.get<std::string>();
}

Result<std::uint64_t> unsigned_of(const Json& value, std::string_view field, std::uint64_t max) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max)
        return fail("invalid value for `{}`: expected an integer from 0 to {}", field, max);
    return value.get<std::uint64_t>();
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

Result<PendingBugReport> read_pending_bug_report(const Json& value) {
    std::array<const Json*, 7> values{};
    if (value.is_array()) {
        if (value.size() != field_names.size())
            return fail("invalid length {}, expected struct PendingBugReport with 7 elements", value.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = &value[i];
        return report_from(values);
    }
    if (!value.is_object())
        return fail("invalid type: expected struct PendingBugReport");
    for (std::size_t i = 0; i < values.size(); ++i)
        if (const auto found = value.find(field_names[i]); found != value.end())
            values[i] = &*found;
    return report_from(values);
}

} // namespace

std::string write_bug_report_queue(const std::vector<PendingBugReport>& queue) {
    Json array = Json::array();
    for (const PendingBugReport& report : queue)
        array.push_back(to_json(report));
    return array.dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<std::vector<PendingBugReport>> read_bug_report_queue(std::string_view text) {
    // The reader keeps the last of a key given twice; the queue's format refuses it instead.
    std::vector<std::set<std::string>> keys;
    std::optional<std::string> duplicate;
    const auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start)
            keys.emplace_back();
        else if (event == Json::parse_event_t::object_end && !keys.empty())
            keys.pop_back();
        else if (event == Json::parse_event_t::key && !keys.empty() &&
                 !keys.back().insert(parsed.get<std::string>()).second)
            duplicate = duplicate.value_or(parsed.get<std::string>());
        return true;
    };
    const Json queue = Json::parse(text.begin(), text.end(), watch, false);
    if (queue.is_discarded())
        return fail("the text is not one JSON value");
    if (duplicate)
        return fail("duplicate field `{}`", *duplicate);
    if (!queue.is_array())
        return fail("invalid type: expected a sequence of reports");
    std::vector<PendingBugReport> reports;
    for (const Json& value : queue) {
        Result<PendingBugReport> report = read_pending_bug_report(value);
        if (!report)
            return std::unexpected(report.error());
        reports.push_back(std::move(*report));
    }
    return reports;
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

std::vector<PendingBugReport> load_bug_report_queue() {
    const std::filesystem::path path = bug_report_queue_path();
    remove_stale_temporary_files(path.parent_path(), queue_save_prefix); // Saves that a kill cut short.
    const Result<std::string> text = read_text_file(path);
    if (!text) {
        bug_report_log(log::Level::Info, "No existing bug report queue file found at: {} (this is normal on first run)",
                       path.string());
        return {};
    }
    Result<std::vector<PendingBugReport>> queue = read_bug_report_queue(*text);
    if (!queue) {
        bug_report_log(log::Level::Warn, "Failed to parse bug report queue from disk ({}): {}", path.string(),
                       queue.error());
        return {};
    }
    bug_report_log(log::Level::Info, "Loaded {} pending bug reports from disk: {}", queue->size(), path.string());
    return std::move(*queue);
}

BugReportQueue& shared_bug_report_queue() {
    // Never destroyed: the re-send threads are not waited for at exit, and may still hold it.
    static BugReportQueue* const queue = [] {
        auto* loaded = new BugReportQueue;
        loaded->reports = load_bug_report_queue();
        return loaded;
    }();
    return *queue;
}

void save_bug_report_queue(const std::vector<PendingBugReport>& queue) {
    const std::filesystem::path path = bug_report_queue_path();
    if (const Status written =
            write_file_atomically(path, write_bug_report_queue(queue), {.prefix = queue_save_prefix, .mode = 0600});
        !written)
        bug_report_log(log::Level::Warn, "Failed to save bug report queue to disk: {}", written.error());
}

void queue_bug_report(std::vector<PendingBugReport>& queue, PendingBugReport report) {
    bug_report_log(log::Level::Info, "Adding bug report to queue: {}", report.id);
    queue.push_back(std::move(report));
    save_bug_report_queue(queue);
}

std::vector<PendingBugReport> increment_bug_report_retries(std::vector<PendingBugReport>& queue) {
    for (PendingBugReport& report : queue)
        report.retry_count = report.retry_count == UINT32_MAX ? UINT32_MAX : report.retry_count + 1;
    save_bug_report_queue(queue);
    return queue;
}

void remove_pending_bug_report(std::vector<PendingBugReport>& queue, std::string_view id) {
    std::erase_if(queue, [&](const PendingBugReport& report) { return report.id == id; });
}

} // namespace korvel::platform
