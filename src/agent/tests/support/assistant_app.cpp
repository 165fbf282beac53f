#include "agent/tests/support/assistant_app.h"

#include "agent/tools/arguments.h"

#include <gtest/gtest.h>

#include <algorithm>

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

std::shared_ptr<Channel<Reply>> AssistantApp::ask(std::string_view tool, std::string_view arguments) {
    const auto replies = std::make_shared<Channel<Reply>>();
    const Tool* known = find_tool(tool, tools);
    Result<Json> params = known ? checked_arguments(*known, json(arguments)) : Json();
    if (!params)
        replies->send(fail(params.error()));
    else
        pump.inbox()->send(
            {{.client = "Claude", .tool = std::string(tool), .params = std::move(*params), .folder = client_folder},
             ReplySender(replies)});
    return replies;
}

void AssistantApp::window_frame(FunctionRef<void()> user) {
    frame(
        [&] {
            user();
            pump.poll_assistant_requests();
        },
        [&] { pump.after_commit(); });
}

std::vector<Reply> AssistantApp::call_at_once(std::span<const std::pair<std::string, std::string>> calls) {
    std::vector<std::optional<Reply>> replies(calls.size());
    std::vector<std::shared_ptr<Channel<Reply>>> channels;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& [tool, arguments] = calls[i];
        const Tool* known = find_tool(tool, tools);
        Result<Json> params = known ? checked_arguments(*known, json(arguments)) : Json();
        channels.push_back(std::make_shared<Channel<Reply>>());
        if (!params) {
            replies[i] = fail(params.error());
            continue;
        }
        pump.inbox()->send({{.client = "Claude", .tool = tool, .params = std::move(*params), .folder = client_folder},
                            ReplySender(channels.back())});
    }
    Duration step = job_start_time + std::chrono::milliseconds(1);
    app::repeat_until([&] {
        window_frame();
        if (pump.question())
            throw std::logic_error("a tool called at once asked the user");
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (!replies[i])
                replies[i] = channels[i]->try_receive();
        const bool all = std::ranges::all_of(replies, [](const auto& reply) { return reply.has_value(); });
        if (!all)
            time.advance(std::exchange(step, std::chrono::milliseconds(1)));
        return all;
    });
    std::vector<Reply> answers;
    for (std::optional<Reply>& reply : replies)
        answers.push_back(std::move(*reply));
    return answers;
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
        window_frame();
        if (while_waiting)
            while_waiting();
        reply = replies->try_receive();
        if (!reply && may_ask && pump.question()) {
            asking_ = replies;
            reply.emplace(fail("asked: {}", tr(pump.question()->text)));
        }
        if (!reply)
            time.advance(std::exchange(step, std::chrono::milliseconds(1)));
        return reply.has_value();
    });
    return std::move(*reply);
}

} // namespace korvel::agent
