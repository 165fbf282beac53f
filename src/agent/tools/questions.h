#pragma once

#include "agent/tools/outcome.h"

#include <optional>
#include <string>
#include <string_view>

/// A tool's question on its way to the user, and the tool's way on from the user's answer.
namespace korvel::agent {

/// The question as the user is shown it: it names the client first, within quotes, so that the user sees where the
/// client's own words end and Korvel's begin, and what it quotes of the client or the project cannot steer its layout.
Question shown_to_user(Question question, std::string_view client);

/// An audio device as a question names it: its name, with what would steer the layout written out, or "default device"
/// when none is chosen.
Phrase audio_device_for_user(const std::optional<std::string>& name);

/// How the tool goes on once the user has answered: with its job if allowed, else with the refusal. A job that asks
/// again is refused, so that the user is never asked twice for one request.
ToolOutcome answered(Question question, bool allowed);

} // namespace korvel::agent
