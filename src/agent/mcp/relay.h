#pragma once

#include "agent/link/protocol.h"

namespace korvel::agent {

/// The program that an assistant is to start: the AppImage when this runs from one, else this executable.
Result<std::filesystem::path> own_executable_path();

/// The window's reply to a request, or a refusal that says why there is none. It starts a window when none answers,
/// and blocks for as long as the window takes, or until the request is given up.
Reply relay_to_window(const Request& request, const GivenUp& given_up = {});

} // namespace korvel::agent
