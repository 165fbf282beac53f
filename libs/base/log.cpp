#include "base/log.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/log_setup.h"
#include "base/unicode.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using log::Level;

constexpr std::uintmax_t rotation_bytes = 4 * 1024 * 1024;
constexpr std::size_t rotated_files_kept = 5;
constexpr const char* line_pattern = "%Y-%m-%dT%H:%M:%S.%e %^%-7l%$ %n: %v";

struct LevelName {
    std::string_view name;
    spdlog::level::level_enum sink_level;
};
constexpr std::array<LevelName, 6> level_names = {{{"trace", spdlog::level::trace},
                                                   {"debug", spdlog::level::debug},
                                                   {"info", spdlog::level::info},
                                                   {"warn", spdlog::level::warn},
                                                   {"error", spdlog::level::err},
                                                   {"off", spdlog::level::off}}};

/// The lowest level that is written for each target; the longest prefix that matches decides.
struct Filter {
    struct Rule {
        std::string prefix;
        Level level;
    };
    std::vector<Rule> rules = {{"", Level::Info}};

    static Result<Filter> parse(std::string_view directives) {
        Filter filter;
        for (const std::string_view directive : split(directives, ',')) {
            const std::size_t equals = directive.find('=');
            const std::string name = to_lower(trim(directive.substr(equals + 1)));
            const auto level = std::ranges::find(level_names, name, &LevelName::name);
            if (level == level_names.end())
                return fail("unknown level '{}'", name);
            const std::string_view prefix = equals == directive.npos ? "" : trim(directive.substr(0, equals));
            filter.rules.push_back({std::string(prefix), static_cast<Level>(level - level_names.begin())});
        }
        return filter;
    }

    Level level_of(std::string_view target) const {
        const Rule* best = &rules.front();
        for (const Rule& rule : rules)
            if (target.starts_with(rule.prefix) && rule.prefix.size() >= best->prefix.size())
                best = &rule;
        return best->level;
    }
};

struct Logging {
    std::mutex mutex;
    /// No line below this level is wanted by anyone: most calls end here, without the lock.
    std::atomic<Level> floor = Level::Off;
    Filter initial_filter;
    Filter filter;
    fs::path folder;
    spdlog::sink_ptr console;
    spdlog::sink_ptr file;
    std::optional<std::string> file_failure;
    std::optional<std::string> captured;

    void update_floor() {
        const Level wanted = std::ranges::min(filter.rules, {}, &Filter::Rule::level).level;
        floor = captured ? Level::Trace : console ? wanted : Level::Off;
    }

    Status open_file() {
        spdlog::file_event_handlers handlers;
        handlers.after_open = [](const auto&, std::FILE* opened) { fcntl(fileno(opened), F_SETFD, FD_CLOEXEC); };
        try {
            file =
                std::make_shared<spdlog::sinks::basic_file_sink_st>((folder / "korvel.log").string(), false, handlers);
        } catch (const spdlog::spdlog_ex& error) {
            return fail(error.what());
        }
        file->set_pattern(line_pattern);
        return {};
    }
};

/// Never destroyed: a thread may still log while the process exits.
Logging& logging() {
    static Logging& instance = *new Logging;
    return instance;
}

/// The program's log files, newest first.
std::vector<fs::path> log_files(const fs::path& folder) {
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string stem = entry->path().stem();
        std::error_code unreadable;
        const fs::file_time_type written = entry->last_write_time(unreadable);
        if (!unreadable && entry->path().extension() == ".log" && stem.starts_with("korvel") && is_valid_utf8(stem))
            found.emplace_back(written, entry->path());
    }
    std::ranges::sort(found, std::greater());
    std::vector<fs::path> paths;
    for (auto& [written, path] : found)
        paths.push_back(std::move(path));
    return paths;
}

Status rotate_if_large(Logging& state) {
    const std::scoped_lock lock(state.mutex);
    const fs::path current = state.folder / "korvel.log";
    std::error_code error;
    if (!state.file || fs::file_size(current, error) <= rotation_bytes || error)
        return {};
    fs::rename(current, state.folder / sformat("korvel_{}.log", local_time_text("%Y%m%d_%H%M%S")), error);
    if (error)
        return fail(os_error_text(error.value()));
    const std::vector<fs::path> rotated = log_files(state.folder);
    for (std::size_t index = rotated_files_kept; index < rotated.size(); ++index)
        fs::remove(rotated[index], error);
    return state.open_file();
}

} // namespace

bool log::Target::enabled(Level level) const {
    Logging& state = logging();
    if (level < state.floor.load(std::memory_order_relaxed))
        return false;
    const std::scoped_lock lock(state.mutex);
    return state.captured || level >= state.filter.level_of(name);
}

void log::Target::write(Level level, std::string_view line) const {
    Logging& state = logging();
    const std::scoped_lock lock(state.mutex);
    if (state.captured)
        state.captured->append(line).push_back('\n');
    if (level < state.filter.level_of(name))
        return;
    const spdlog::details::log_msg message(name, level_names[static_cast<std::size_t>(level)].sink_level, line);
    for (const spdlog::sink_ptr& sink : {state.console, state.file}) {
        if (!sink)
            continue;
        try {
            sink->log(message);
            sink->flush();
        } catch (const spdlog::spdlog_ex&) {
            // A full disk loses the line; there is nowhere left to say so.
        }
    }
}

void base::init_logging(const fs::path& folder) {
    const char* variable = std::getenv("KORVEL_LOG");
    const std::string_view directives = variable && *variable ? variable : "info";
    const Result<Filter> filter = Filter::parse(directives);

    Logging& state = logging();
    std::unique_lock lock(state.mutex);
    state.folder = folder;
    state.filter = state.initial_filter = filter.value_or(Filter());
    state.console = std::make_shared<spdlog::sinks::stderr_color_sink_st>(
        std::getenv("NO_COLOR") ? spdlog::color_mode::never : spdlog::color_mode::automatic);
    state.console->set_pattern(line_pattern);
    const Status opened = state.open_file();
    state.file_failure = opened ? std::nullopt : std::optional<std::string>(opened.error());
    state.update_floor();
    lock.unlock();

    if (!opened)
        log::warn("[LOGGING] Failed to open the log file: {}", opened.error());
    if (!filter)
        log::warn("[LOGGING] Invalid log filter directive '{}': {}", directives, filter.error());
    rotate_log_file();
}

std::optional<std::string> base::log_file_failure() {
    Logging& state = logging();
    const std::scoped_lock lock(state.mutex);
    return state.file_failure;
}

void base::set_log_filter(bool verbose) {
    Logging& state = logging();
    {
        const std::scoped_lock lock(state.mutex);
        state.filter = verbose ? Filter{{{"", Level::Debug}}} : state.initial_filter;
        state.update_floor();
    }
    log::info("[LOGGING] Verbose logging {}", verbose ? "enabled" : "disabled");
}

void base::rotate_log_file() {
    if (const Status rotated = rotate_if_large(logging()); !rotated)
        log::warn("[LOGGING] Failed to rotate log file: {}", rotated.error());
}

std::optional<fs::path> base::newest_log_file(const fs::path& folder) {
    const std::vector<fs::path> files = log_files(folder);
    return files.empty() ? std::nullopt : std::optional(files.front());
}

LogCapture::LogCapture() {
    const std::scoped_lock lock(logging().mutex);
    logging().captured.emplace();
    logging().update_floor();
}

LogCapture::~LogCapture() {
    const std::scoped_lock lock(logging().mutex);
    logging().captured.reset();
    logging().update_floor();
}

std::string LogCapture::text() const {
    const std::scoped_lock lock(logging().mutex);
    return logging().captured.value_or("");
}

} // namespace korvel
