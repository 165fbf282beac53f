#include "platform/bug_report/report_contents.h"

#include "base/files.h"
#include "base/language.h"
#include "base/log.h"
#include "base/log_setup.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>
#include <random>
#include <span>

namespace korvel::platform {
namespace {

const log::Target bug_report_log{"korvel::bug_report"};

constexpr std::size_t logged_lines = 50;

std::string utc_time(const char* format, std::time_t when = std::time(nullptr)) {
    const std::time_t now = when;
    std::tm parts{};
    gmtime_r(&now, &parts);
    std::array<char, 64> text{};
    return std::string(text.data(), std::strftime(text.data(), text.size(), format, &parts));
}

std::uint64_t unix_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count()));
}

/// The value of "key: value" or "KEY=value" lines of a system file, for the first line with that key.
std::string field_of(const std::filesystem::path& file, std::string_view key, char separator) {
    std::ifstream stream(file);
    for (std::string line; std::getline(stream, line);) {
        const std::size_t split = line.find(separator);
        if (split == std::string::npos)
            continue;
        std::string_view name(line.data(), split);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        if (name != key)
            continue;
        std::string_view value = std::string_view(line).substr(split + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return {};
}

std::size_t count_of(const std::filesystem::path& file, std::string_view key) {
    std::ifstream stream(file);
    std::size_t count = 0;
    for (std::string line; std::getline(stream, line);)
        count += line.starts_with(key) && line.find(':') != std::string::npos &&
                 std::string_view(line).substr(0, line.find(':')).find_last_not_of(" \t") + 1 == key.size();
    return count;
}

std::uint64_t meminfo_mebibytes(std::string_view key) {
    const std::string value = field_of("/proc/meminfo", key, ':');
    const std::uint64_t kibibytes = parse_integer<std::uint64_t>(value.substr(0, value.find(' '))).value_or(0);
    return kibibytes * 1024 / (1 << 20);
}

} // namespace

Result<std::string> read_log_file(const std::filesystem::path& log_folder) {
    const std::optional<std::filesystem::path> log = newest_log_file(log_folder);
    if (!log)
        return std::string("No log file found");
    return read_text_file(*log);
}

std::string collect_system_info(std::string_view version, const AudioSummary& audio) {
    std::string info = sformat("{}{}\nReport Date: {}\n\n--- System Information ---\n", version_line_label, version,
                               utc_display_date());
    utsname system{};
    const bool named = uname(&system) == 0;
    info += sformat("Operating System: {} {}\n", field_of("/etc/os-release", "NAME", '='),
                    field_of("/etc/os-release", "VERSION_ID", '='));
    info += sformat("Kernel Version: {}\n", named ? system.release : "");
    std::array<char, 256> host{};
    info += sformat("Hostname: {}\n", gethostname(host.data(), host.size() - 1) == 0 ? host.data() : "");
    info += "Architecture: x86_64\nTarget Platform: linux\n";
    if (const std::size_t processors = count_of("/proc/cpuinfo", "processor"); processors > 0) {
        info += sformat("CPU: {} ({} cores)\n", field_of("/proc/cpuinfo", "model name", ':'), processors);
        const std::string mhz = field_of("/proc/cpuinfo", "cpu MHz", ':');
        info += sformat("CPU Frequency: {} MHz\n", mhz.substr(0, mhz.find('.')));
    }
    info += sformat("Total Memory: {} MB\nAvailable Memory: {} MB\n", meminfo_mebibytes("MemTotal"),
                    meminfo_mebibytes("MemAvailable"));
    info += sformat("\n--- Audio System ---\nAudio Host: {}\n", audio.host);
    if (audio.input_device)
        info += sformat("Default Input Device: {}\n", *audio.input_device);
    if (audio.output_device)
        info += sformat("Default Output Device: {}\n", *audio.output_device);
    return info;
}

std::string last_lines(std::string_view text, std::size_t count) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    const std::size_t first = lines.size() > count ? lines.size() - count : 0;
    return join(std::span(lines).subspan(first), "\n");
}

std::string build_report_body(std::string_view version, const PendingBugReport& report,
                              const ProjectAttachment& attachment) {
    // Made of the report alone, so that a report sent again is the same text.
    const std::string date = utc_time("%Y-%m-%d %H:%M:%S UTC", static_cast<std::time_t>(report.timestamp));
    std::string project_line;
    if (attachment.uploaded)
        project_line = sformat("Project: {} (uploaded with this report)\n", attachment.uploaded->project_name);
    else if (attachment.not_sent_reason)
        project_line = sformat("Project: attached, but not sent ({})\n", *attachment.not_sent_reason);
    return sformat("Korvel Application Bug Report\n=============================\n\nReport Date: {}\n"
                   "Application Version: Korvel v{}\nReporter Email: {}\nReport ID: {}\n{}\nUser Description:\n"
                   "-----------------\n{}\n\nSystem Information:\n-------------------\n{}\n\n"
                   "Application Logs (last 50 lines):\n----------------------------------\n{}",
                   date, version, report.reporter_email, report.timestamp, project_line, report.description,
                   report.system_info, last_lines(report.log_contents, logged_lines));
}

std::string without_home_folder(std::string_view text, std::string_view home) {
    while (home.size() > 1 && home.ends_with('/'))
        home.remove_suffix(1);
    if (home.size() <= 1)
        return std::string(text);
    // Only the folder itself: "/home/ann" in "/home/anne/x" or in "/backup/home/ann" is another folder.
    const auto is_name_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t found = text.find(home, at);
        if (found == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        const std::size_t end = found + home.size();
        const bool starts = found == 0 || (!is_name_char(text[found - 1]) && text[found - 1] != '/');
        const bool whole = starts && (end == text.size() || !is_name_char(text[end]));
        out.append(text.substr(at, found - at));
        out.append(whole ? std::string_view("~") : home);
        at = end;
    }
    return out;
}

Result<std::string> save_report_locally(const std::filesystem::path& log_folder, const PendingBugReport& report,
                                        std::string_view support_email) {
    const std::string name = sformat("bug_report_{}.txt", utc_file_stamp());
    const std::optional<std::filesystem::path> log = newest_log_file(log_folder);
    const std::filesystem::path path =
        log && log->has_parent_path() ? log->parent_path() / name : std::filesystem::path(name);
    const std::string text =
        sformat("Korvel Bug Report (Offline)\n=============================\n\nReport Date: {}\nReporter Email: {}\n\n"
                "User Description:\n-----------------\n{}\n\nSystem Information:\n-------------------\n{}\n\n"
                "Application Logs:\n-----------------\n{}\n\nNOTE: This report was saved locally because email "
                "sending failed.\nPlease manually send this file to: {}",
                utc_time("%Y-%m-%d %H:%M:%S UTC", static_cast<std::time_t>(report.timestamp)), report.reporter_email,
                report.description, report.system_info, report.log_contents, support_email);
    // It holds the log and the address: for this user's eyes only.
    if (const Status written = write_file_atomically(path, text, {.mode = 0600}); !written)
        return fail(trf("Failed to save report locally: {}", "Échec de l'enregistrement local du rapport\u00a0: {}",
                        written.error()));
    bug_report_log(log::Level::Info, "Bug report saved locally to: {}", path.string());
    return path.string();
}

std::uint64_t random_u64() {
    thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }()};
    return generator();
}

PendingBugReport new_pending_bug_report(std::string description, std::string reporter_email, std::string system_info,
                                        std::string log_contents) {
    const std::uint64_t now = unix_seconds();
    return {.id = sformat("bug_report_{}_{}", now, random_u64()),
            .description = std::move(description),
            .reporter_email = std::move(reporter_email),
            .system_info = std::move(system_info),
            .log_contents = std::move(log_contents),
            .timestamp = now,
            .retry_count = 0};
}

std::string utc_display_date() {
    return utc_time("%Y-%m-%d %H:%M:%S UTC");
}

std::string utc_file_stamp() {
    return utc_time("%Y%m%d_%H%M%S");
}

} // namespace korvel::platform
