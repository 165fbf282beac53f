#pragma once

#include "base/log.h"

#include <filesystem>
#include <optional>

namespace korvel::inline base {

/// Starts writing to "korvel.log" in the folder, and to standard error. The filter comes from KORVEL_LOG: a level, and
/// levels for targets and those below them, as in "warn,korvel::agent=debug". It is "info" by default.
void init_logging(const std::filesystem::path& folder);

/// Why the log file could not be opened, with its path; none when the log is written to its file.
std::optional<std::string> log_file_failure();

/// Switches between the "debug" filter and the one that logging started with.
void set_log_filter(bool verbose);

/// Sets a log file of more than 4 MiB aside under a time stamp, starts a new one and removes the oldest.
void rotate_log_file();

/// The most recently written of the program's log files in the folder.
std::optional<std::filesystem::path> newest_log_file(const std::filesystem::path& folder);

/// Collects the lines of every level and thread for as long as it lives; one at a time.
class LogCapture {
public:
    LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture();

    /// The lines so far, each with its line break.
    std::string text() const;
};

} // namespace korvel::inline base
