#pragma once

#include "agent/tools/tool.h"
#include "app/filters/subject.h"
#include "base/function_ref.h"

/// How a tool ends once it has changed the project.
namespace korvel::agent {

/// Recomputes the on-axis curves here and now, and commits whatever asked for that: an edit, an undo or a load.
void recompute_now(app::KorvelApp& app);

/// Makes the change one undo step, with its links followed and its curves recomputed, and tells the user and the log.
void announce_assistant_change(app::KorvelApp& app, std::string_view client, std::string_view what);

/// Announces the change, unless `what` is empty, and replies with what `answer` then writes about the project.
ToolOutcome finish_assistant_change(const ToolCall& call, std::string_view what, FunctionRef<std::string()> answer);

/// Waits for the Auto EQ runs and the recompute, announces the change, and replies "Done" with the driver's or the
/// project's description.
Follow follow_change(const ToolCall& call, app::FilterSubject subject, std::string what);

} // namespace korvel::agent
