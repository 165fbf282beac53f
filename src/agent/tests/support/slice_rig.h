#pragma once

#include "agent/tests/support/json_text.h"
#include "agent/tools/change.h"
#include "agent/tools/commits.h"
#include "agent/tools/tool.h"
#include "app/state/app_state.h"
#include "app/state/state_store.h"
#include "app/tests/support/commit_rig.h"
#include "base/language.h"
#include "project/change.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel::agent {

/// A project with the engine that computes it, the toasts, the commit with its undo history, and a `Commits` that
/// records what the tools ask of it: all that a family's slice is made of, so that a test calls a handler with its own
/// slice and no application. The frames commit and compute as the application's do, with the user's default settings.
class SliceRig : public app::CommitRig {
public:
    using CommitRig::CommitRig;

    /// The application's commits, whose calls are recorded in `asked` ("report", "committed", "curves final",
    /// "unsaved changes"). What a tool reports it changed is gathered in `reported` too.
    Commits commits();

    /// Runs a tool's outcome to its reply, each call and poll in a frame of its own, which commits what it reported.
    /// A question for the user is a refusal, "asked: " and its text as the user is shown it: go on with allow() or
    /// refuse().
    Reply follow(ToolOutcome outcome);

    /// Saves what the application keeps between runs, made of this rig's settings, session, windows and graph state,
    /// into `store`, as the application saves its own.
    StateSaving save_state();

    /// The question that waits for the user's answer, as the user is shown it, or null.
    const Question* question() const { return asked_ ? &*asked_ : nullptr; }

    /// Answers the pending question, and runs frames until its tool has replied.
    Reply allow() { return answer(true); }
    Reply refuse() { return answer(false); }

    /// The handler's outcome for arguments checked as the server checks them, called with `slice`: for a tool of any
    /// family whose slice a test makes of this rig.
    template <class Slice>
    ToolOutcome start_in(const std::vector<ToolOf<Slice>>& family, Slice slice, std::string_view tool,
                         std::string_view arguments = "{}") {
        const ToolOf<Slice>& found = find_in(family, tool);
        const Result<Json> params = SliceRig::arguments(found, arguments);
        if (!params)
            return fail(params.error());
        return run_in(found, std::move(slice), *params);
    }

    /// The same for parameters that reach the handler as they are.
    template <class Slice>
    ToolOutcome start_unchecked_in(const std::vector<ToolOf<Slice>>& family, Slice slice, std::string_view tool,
                                   const Json& params) {
        return run_in(find_in(family, tool), std::move(slice), params);
    }

    /// Calls a tool of that family, and runs frames until it has replied.
    template <class Slice>
    Reply call_in(const std::vector<ToolOf<Slice>>& family, Slice slice, std::string_view tool,
                  std::string_view arguments = "{}") {
        return follow(start_in(family, std::move(slice), tool, arguments));
    }

    /// The tool's arguments as the server hands them on, or its refusal of arguments of the wrong shape.
    template <class Slice>
    static Result<Json> arguments(const ToolOf<Slice>& tool, std::string_view text) {
        return checked_arguments(tool.with_handler(std::function<ToolOutcome(const ToolCall&)>()), text);
    }

    std::vector<std::string> asked;
    project::Change reported = project::Change::None;
    app::SessionState session;
    /// The state file, which only this run reads unless a test gives it a path.
    app::StateStore store{app::StateFile(std::nullopt)};
    const WakeUp wake_up = [] {};
    const std::string client = "Claude";
    /// Runs after each frame while a call waits for its reply, to stop there what the tool has started.
    std::function<void()> while_waiting;

private:
    static Result<Json> checked_arguments(const Tool& tool, std::string_view text);
    Reply answer(bool allowed);

    /// Runs the handler with `slice` as the table does: through its gate, once nothing under way would change what it
    /// reads, and in English, as the assistant is answered.
    template <class Slice>
    ToolOutcome run_in(const ToolOf<Slice>& found, Slice slice, const Json& params) {
        const EnglishScope english;
        return run_through_gate(found.gate, settings, [&] {
            return run_when_settled(found.waits, {project, engine, commits()}, found.name, params,
                                    [this, handler = found.handler, slice = std::move(slice)](const Json& now) {
                                        return handler(ToolCallOf<Slice>{slice, client, now});
                                    });
        });
    }

    template <class Slice>
    static const ToolOf<Slice>& find_in(const std::vector<ToolOf<Slice>>& family, std::string_view tool) {
        for (const ToolOf<Slice>& candidate : family)
            if (candidate.name == tool)
                return candidate;
        throw std::invalid_argument("the family has no tool " + std::string(tool));
    }

    std::optional<Question> asked_;
};

/// Fails the running test: a tool replied otherwise than it was expected to.
void report_unexpected_reply(std::string_view tool, std::string_view arguments, const std::string& what);

/// A family of tools called with the slice that `bind` makes of a rig: the way to test a tool's handler.
template <class Slice>
class ToolRig : public SliceRig {
public:
    using Bind = Slice (*)(SliceRig& rig);

    ToolRig(project::Project opened, std::vector<ToolOf<Slice>> family, Bind bind)
        : SliceRig(std::move(opened)), family_(std::move(family)), bind_(bind) {}

    Slice slice() { return bind_(*this); }

    /// The handler's outcome for arguments checked as the server checks them.
    ToolOutcome start(std::string_view tool, std::string_view arguments = "{}") {
        return start_in(family_, slice(), tool, arguments);
    }

    /// Calls a tool and runs frames until it has replied.
    Reply call(std::string_view tool, std::string_view arguments = "{}") { return follow(start(tool, arguments)); }

    /// The same for parameters that reach the handler as they are.
    Reply call_unchecked(std::string_view tool, const Json& params) {
        return follow(start_unchecked_in(family_, slice(), tool, params));
    }

    /// The tool's text; a refusal fails the test.
    std::string ok(std::string_view tool, std::string_view arguments = "{}") {
        const Reply reply = call(tool, arguments);
        if (!reply)
            report_unexpected_reply(tool, arguments, "refused: " + reply.error());
        return reply.value_or("");
    }

    /// The tool's reason; an answer fails the test.
    std::string refused(std::string_view tool, std::string_view arguments = "{}") {
        const Reply reply = call(tool, arguments);
        if (reply)
            report_unexpected_reply(tool, arguments, "answered: " + *reply);
        return reply ? std::string() : reply.error();
    }

private:
    std::vector<ToolOf<Slice>> family_;
    Bind bind_;
};

} // namespace korvel::agent
