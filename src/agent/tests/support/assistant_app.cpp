#include "agent/tests/support/assistant_app.h"

#include "agent/tools/arguments.h"

#include <gtest/gtest.h>

namespace korvel::agent {

Reply AssistantApp::call(std::string_view tool, std::string_view arguments) {
    const Tool* known = find_tool(tool, tools);
    Result<Json> params = known ? checked_arguments(*known, json(arguments)) : Json();
    if (!params)
        return fail(params.error());
    return call_unchecked(tool, std::move(*params));
}

Reply AssistantApp::call_unchecked(std::string_view tool, Json params) {
    const auto replies = std::make_shared<Channel<Reply>>();
    pump.inbox()->send(
        {{.client = "Claude", .tool = std::string(tool), .params = std::move(params), .folder = client_folder},
         ReplySender(replies)});
    return await(replies, !pump.question());
}

std::string AssistantApp::ok(std::string_view tool, std::string_view arguments) {
    const Reply reply = call(tool, arguments);
    if (!reply)
        ADD_FAILURE() << tool << ' ' << arguments << " was refused: " << reply.error();
    return reply.value_or("");
}

std::string AssistantApp::refused(std::string_view tool, std::string_view arguments) {
    const Reply reply = call(tool, arguments);
    if (!reply)
        return reply.error();
    ADD_FAILURE() << tool << ' ' << arguments << " was answered: " << *reply;
    return {};
}

Reply AssistantApp::allow() {
    return answer(true);
}

Reply AssistantApp::refuse() {
    return answer(false);
}

Reply AssistantApp::answer(bool allowed) {
    if (!pump.question())
        throw std::logic_error("no question is pending");
    pump.answer_question(allowed);
    return await(std::move(asking_), false);
}

// Time passes slowly enough for real workers to beat the pump's limit.
Reply AssistantApp::await(std::shared_ptr<Channel<Reply>> replies, bool may_ask) {
    std::optional<Reply> reply;
    Duration step = job_start_time + std::chrono::milliseconds(1);
    app::repeat_until([&] {
        frame([&] { pump.poll_assistant_requests(); });
        if (while_waiting)
            while_waiting();
        reply = replies->try_receive();
        if (!reply && may_ask && pump.question()) {
            asking_ = replies;
            reply.emplace(fail("asked: {}", pump.question()->text));
        }
        if (!reply)
            time.advance(std::exchange(step, std::chrono::milliseconds(1)));
        return reply.has_value();
    });
    return std::move(*reply);
}

} // namespace korvel::agent
