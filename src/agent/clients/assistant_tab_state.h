#pragma once

#include "base/job.h"

#include <filesystem>

namespace korvel::agent {

/// The set-up actions and what came of them. Each runs in the background, and one of a kind at a time.
class AssistantTabState {
public:
    /// Starts to look for Claude Code, and then asks it whether the program is registered.
    AssistantTabState(std::filesystem::path program, WakeUp wake_up);

    /// Takes in what has finished.
    void poll();

    const std::filesystem::path& program() const { return program_; }

    bool searching() const { return search_job_.active(); }
    bool claude_code_found() const { return claude_.has_value(); }

    /// Whether Claude Code lists the program, or why it did not say; nothing while it is being asked.
    const std::optional<Result<bool>>& registration() const { return registration_; }

    /// Adds the program to Claude Code, which must have been found, or removes it.
    void set_registered(bool registered);

    void start_mcp_test();
    bool testing() const { return test_job_.active(); }

    /// The number of tools that the last test was told, or why it failed.
    const std::optional<Result<std::size_t>>& test_result() const { return test_result_; }

private:
    std::filesystem::path program_;
    WakeUp wake_up_;
    std::optional<std::filesystem::path> claude_;
    std::optional<Result<bool>> registration_;
    std::optional<Result<std::size_t>> test_result_;
    Job<std::optional<std::filesystem::path>> search_job_;
    Job<Result<bool>> registration_job_;
    Job<Result<std::size_t>> test_job_;
};

} // namespace korvel::agent
