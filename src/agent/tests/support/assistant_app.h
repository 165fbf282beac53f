#pragma once

#include "agent/pump.h"
#include "agent/tests/support/json_text.h"
#include "app/tests/support/test_app.h"

#include <functional>

namespace korvel::agent {

/// An application that a test drives as an assistant would: through the argument check, the pump and the dispatch.
/// Arguments are JSON texts, and the client is called "Claude".
struct AssistantApp : app::TestApp {
    explicit AssistantApp(std::span<const Tool> table = tool_table()) : tools(table) {}

    /// Calls a tool, and runs frames until it has replied. Arguments of the wrong shape are refused as the server
    /// would. If it asks the user, the result is "asked: " and the text, as a refusal: go on with allow() or refuse().
    Reply call(std::string_view tool, std::string_view arguments = "{}");

    /// The same for parameters that reach the handler as they are.
    Reply call_unchecked(std::string_view tool, Json params);

    /// Sends a call, checked as the server checks it, without waiting: its reply comes on the channel, once frames
    /// with the assistant (`window_frame`) have run it.
    std::shared_ptr<Channel<Reply>> ask(std::string_view tool, std::string_view arguments = "{}");

    /// One frame as the main window runs it: `user` stands for what the user does in the windows, then the assistant's
    /// new requests run, the frame commits and computes, and the assistant's jobs go on from there.
    void window_frame(FunctionRef<void()> user = [] {});

    /// Calls several tools, tool and arguments, in one frame, as clients that ask at once do, and runs frames until
    /// each has replied. None may ask the user.
    std::vector<Reply> call_at_once(std::span<const std::pair<std::string, std::string>> calls);

    /// The tool's text; a refusal fails the test.
    std::string ok(std::string_view tool, std::string_view arguments = "{}");

    /// The tool's reason; an answer fails the test.
    std::string refused(std::string_view tool, std::string_view arguments = "{}");

    /// Answers the pending question (`pump.question()`), and runs frames until its tool has replied.
    Reply allow();
    Reply refuse();

    std::span<const Tool> tools;
    RequestPump pump{*this, tools};
    /// Runs after each frame while a call waits for its reply, to stop there what the tool has started.
    std::function<void()> while_waiting;
    /// The folder that the client says it works in; empty for one that does not say.
    std::string client_folder;

private:
    Reply answer(bool allowed);
    Reply await(std::shared_ptr<Channel<Reply>> replies, bool may_ask);

    std::shared_ptr<Channel<Reply>> asking_;
};

} // namespace korvel::agent
