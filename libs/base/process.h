#pragma once

#include "base/result.h"

#include <sys/types.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

// Child processes, started without a shell: an argument is never anything but an argument.

namespace korvel::inline base {

/// A program, by path or by its name on PATH, and how to start it.
struct Command {
    /// The program and then its arguments.
    std::vector<std::string> arguments;
    /// "NAME=value" entries that add to or replace this process's environment.
    std::vector<std::string> environment = {};
};

/// How a child ended and what it printed.
struct ProcessOutput {
    /// The exit status, or 128 plus the signal that ended it.
    int status = 0;
    std::string out;
    std::string err;
};

/// Runs a command to its end, with `input` as its standard input. It is killed, and this fails, when the time-out
/// passes or this thread's stop token is raised.
Result<ProcessOutput> run_process(const Command& command, std::optional<std::chrono::milliseconds> timeout = {},
                                  std::string_view input = {});

/// A child's standard input, output and error; -1 stands for /dev/null.
using ChildStreams = std::array<int, 3>;

/// Starts a command on these descriptors, with no other descriptor of this process and SIGPIPE at its default.
/// The caller waits for it.
Result<pid_t> start_process(const Command& command, const ChildStreams& streams);

/// Called on another thread with the exit status of a detached command once it has ended (see `ProcessOutput`).
using ExitWatch = std::function<void(int status)>;

/// Starts a command in a session of its own, to outlive this process. Its output goes nowhere, and so does its input
/// unless a descriptor is given.
Status start_detached(const Command& command, int input_descriptor = -1, ExitWatch ended = {});

/// The file of the program that a /proc/PID/exe link names, or of its successor where it was replaced while it ran.
Result<std::filesystem::path> program_behind(const std::filesystem::path& link);

/// The file of the running program, or of its successor where it was replaced while it ran.
Result<std::filesystem::path> current_executable();

} // namespace korvel::inline base
