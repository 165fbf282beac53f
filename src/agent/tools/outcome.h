#pragma once

#include "base/clock.h"
#include "base/language.h"
#include "base/result.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace korvel::agent {

/// What the assistant is told, in English: the tool's text, or why it was refused.
using Reply = Result<std::string>;

struct ToolOutcome;

/// Work that goes on in a later frame. It keeps the references that its tool was given, which outlive the pump, and
/// is called with what it needs beyond them.
template <class Outcome, class... Arguments>
using Later = std::function<Outcome(Arguments...)>;

/// Work that waits for the user's yes. The project may change meanwhile: keep a driver's `uid`, not its index.
struct Question {
    Phrase text;    ///< What the user reads, drawn in the language in use whenever it is drawn.
    Phrase details; ///< Shown under the text; may be empty.
    Later<ToolOutcome> job;
};

/// Work that has begun and ends in a later frame.
struct Follow {
    /// Called in every frame once its commit and the engine's step have landed, with the time since the start, until
    /// it ends or five minutes have passed; what it edits is committed by the next frame. It ends with the reply, or
    /// with a question for the user or further work, which then go on as a handler's would.
    Later<std::optional<ToolOutcome>, Duration> poll;
};

/// How long a question waits for the user, and a job for its end.
inline constexpr Duration pump_time_limit = std::chrono::seconds(300);

/// Work that was only just asked for has not begun yet, so it looks finished for this long.
inline constexpr Duration job_start_time = std::chrono::milliseconds(300);

/// How a tool ends. A handler returns a text, `fail(...)`, a `Reply`, a `Question` or a `Follow`.
struct ToolOutcome {
    ToolOutcome(std::string text) : value(Reply(std::move(text))) {}
    ToolOutcome(const char* text) : value(Reply(text)) {}
    ToolOutcome(Failure refusal) : value(Reply(std::move(refusal))) {}
    ToolOutcome(Reply reply) : value(std::move(reply)) {}
    ToolOutcome(Question question) : value(std::move(question)) {}
    ToolOutcome(Follow follow) : value(std::move(follow)) {}

    std::variant<Reply, Question, Follow> value;
};

/// As trf(), but in the user's language although handlers run in English.
template <class... Arguments>
std::string for_user(Pattern<sizeof...(Arguments)> english, Pattern<sizeof...(Arguments)> french,
                     const Arguments&... arguments) {
    const EnglishScope users_language(false);
    return trf(english, french, arguments...);
}

} // namespace korvel::agent
