#pragma once

#include <string>
#include <vector>

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::agent {

/// Something that the assistant should raise with the user.
struct Problem {
    enum class Severity { Warning, Info };

    Severity severity;
    std::string text;          ///< What is wrong, the remedy and the page to read.
    bool at_crossover = false; ///< It is a dip or a bump of the sum, which alignment may mend.
};

/// The problems that the project and its latest results show, the warnings first.
std::vector<Problem> check_project_problems(const app::KorvelApp& app);

} // namespace korvel::agent
