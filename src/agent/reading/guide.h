#pragma once

#include <string>

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::agent {

/// Where the project stands on the way from measurements to export, and the one question to ask the user now.
std::string next_step_guide(const app::KorvelApp& app);

} // namespace korvel::agent
