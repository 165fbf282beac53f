#pragma once

#include "base/tests/support/wait_limit.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvel::testing_support {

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
