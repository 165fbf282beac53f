#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvel::testing_support {

/// How many times longer a test waits for other threads before it calls them stuck: the thread sanitizer runs them
/// some ten times slower, and slower still on a busy machine.
inline constexpr int sanitizer_slowdown =
#if defined(__SANITIZE_THREAD__)
    10;
#else
    1;
#endif

/// The names of the process's threads, as the kernel lists them.
inline std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        names.push_back(name);
    }
    return names;
}

} // namespace korvel::testing_support
