#pragma once

#include "agent/link/protocol.h"
#include "base/channel.h"

#include <functional>

namespace korvel::agent {

/// The program that an assistant is to start: the AppImage when this runs from one, else this executable.
Result<std::filesystem::path> own_executable_path();

/// Waits, for at most 40 s, until `listens` tells that a window listens, after one was started; `ended` gets that
/// window's exit status should it end. A window that ends with status 0 has handed its start over to another that has
/// yet to listen, which is waited for; any other status fails at once.
Status wait_for_started_window(const std::function<bool()>& listens, Channel<int>& ended);

/// Why a window that was just started gave no answer: one that ends within `wait` with a status other than 0 failed
/// after it began to listen, as one that cannot open its display does, which says more than the broken connection
/// (`error`). One that ends with 0 handed its start over.
Status no_answer_from_started_window(const std::string& error, Channel<int>& ended, Duration wait);

/// The window's reply to a request, or a refusal that says why there is none. It starts a window when none answers,
/// and blocks for as long as the window takes, or until the request is given up.
Reply relay_to_window(const Request& request, const GivenUp& given_up = {});

} // namespace korvel::agent
