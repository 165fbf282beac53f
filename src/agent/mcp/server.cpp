#include "agent/mcp/server.h"

#include "agent/mcp/catalogue.h"
#include "agent/mcp/relay.h"
#include "agent/tool_table.h"
#include "agent/tools/arguments.h"
#include "base/channel.h"
#include "base/thread.h"
#include "base/unicode.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <list>

namespace korvel::agent {
namespace {

/// The folder that the client started the server in, which is what its relative paths mean; empty if it is gone.
std::string working_folder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

using Object = Json::Object;

constexpr Duration progress_interval = std::chrono::seconds(10);
/// How long the calls under way may still be answered once the input has ended.
constexpr Duration closing_grace = std::chrono::seconds(5);

enum class ErrorCode {
    ParseError = -32700,
    InvalidRequest = -32600,
    MethodNotFound = -32601,
    InvalidParams = -32602,
    ResourceNotFound = -32002,
};

/// Writes one message, from any thread: the stream's own lock keeps the lines whole.
void send(Object message) {
    message["jsonrpc"] = "2.0";
    const std::string line = Json(std::move(message)).text() + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void send_result(const Json& id, Json result) {
    send({{"id", id}, {"result", std::move(result)}});
}

void send_error(const Json& id, ErrorCode code, std::string_view message) {
    send({{"id", id}, {"error", Object{{"code", std::to_underlying(code)}, {"message", message}}}});
}

void send_reply(const Json& id, const Reply& reply) {
    const Json content = text_content(reply ? *reply : reply.error());
    send_result(id, Object{{"content", Json::Array{content}}, {"isError", !reply}});
}

void send_progress(const Json& token, double count, const Revision& revision) {
    Object params{{"progressToken", token}, {"progress", count}};
    if (revision.annotations)
        params["message"] = "Korvel is working (or waits for the user's answer in its window)";
    send({{"method", "notifications/progress"}, {"params", std::move(params)}});
}

/// A tool call on its way to the window and back. Destroying it gives the call up, unanswered.
class RelayedCall {
public:
    /// `note` ends the answer, whatever it is.
    RelayedCall(Json id, Json progress_token, const Revision& revision, Request request, std::string note)
        : id_(std::move(id)), revision_(revision), note_(std::move(note)) {
        // The relay cannot be interrupted, so it is left to itself and holds nothing of ours but the channel.
        Result<std::jthread> relay = start_thread("mcp relay", [replies = replies_, request = std::move(request)] {
            replies->send(relay_to_window(request));
        });
        if (relay) {
            relay->detach();
            relay = start_thread("mcp call", [this, token = std::move(progress_token)] { await_reply(token); });
        }
        if (relay)
            waiter_ = std::move(*relay);
        else
            finish(Reply(fail("Korvel's relay failed: {}", relay.error())));
    }

    ~RelayedCall() { replies_->close(); }

    const Json& id() const { return id_; }
    bool finished() const { return finished_.is_closed(); }
    void wait_until(Instant deadline) { finished_.receive_for(deadline - real_clock().now()); }

private:
    void await_reply(const Json& progress_token) {
        for (double count = 1.0;; ++count) {
            const std::optional<Reply> reply = replies_->receive_for(progress_interval);
            if (reply || replies_->is_closed())
                return finish(reply);
            if (!progress_token.is_null())
                send_progress(progress_token, count, revision_);
        }
    }

    void finish(std::optional<Reply> reply) {
        if (reply) {
            (reply->has_value() ? **reply : reply->error()) += note_;
            send_reply(id_, *reply);
        }
        finished_.close();
    }

    Json id_;
    const Revision& revision_;
    std::string note_;
    std::shared_ptr<Channel<Reply>> replies_ = std::make_shared<Channel<Reply>>();
    Channel<std::monostate> finished_;
    std::jthread waiter_;
};

/// One client's session. Nothing in it waits, so every request is answered while calls are under way.
class BridgeServer {
public:
    bool initialized() const { return revision_ != nullptr; }

    void receive(std::string_view line) {
        calls_.remove_if([](const RelayedCall& call) { return call.finished(); });
        const Result<Json> parsed = Json::parse(line);
        if (!parsed)
            return send_error({}, ErrorCode::ParseError, parsed.error());
        const Json& message = *parsed;
        const std::string* method = message["method"].string();
        if (method && message.contains("id"))
            answer(message["id"], *method, message["params"]);
        else if (method && *method == "notifications/cancelled")
            calls_.remove_if([&](const RelayedCall& call) { return call.id() == message["params"]["requestId"]; });
        else if (!method && !message.contains("result") && !message.contains("error"))
            send_error(message["id"], ErrorCode::InvalidRequest, "not a JSON-RPC request");
    }

    void finish_calls() {
        const Instant deadline = real_clock().now() + closing_grace;
        for (RelayedCall& call : calls_)
            call.wait_until(deadline);
    }

private:
    void answer(const Json& id, std::string_view method, const Json& params) {
        if (!initialized() && method != "initialize" && method != "ping")
            send_error(id, ErrorCode::InvalidRequest, "the first request must be initialize");
        else if (method == "initialize")
            send_result(id, initialize(params));
        else if (method == "ping")
            send_result(id, Object{});
        else if (method == "tools/list")
            send_result(id, list_tools(tool_table(), revision()));
        else if (method == "tools/call")
            call_gui_tool(id, params);
        else if (method == "prompts/list")
            send_result(id, list_prompts(revision()));
        else if (method == "prompts/get")
            answer_prompt(id, params["name"].string_or(""), params["arguments"]);
        else if (method == "resources/list")
            send_result(id, list_resources(revision()));
        else if (method == "resources/read")
            answer_resource(id, params["uri"].string_or(""));
        else if (method == "resources/templates/list")
            send_result(id, Object{{"resourceTemplates", Json::Array{}}});
        else
            send_error(id, ErrorCode::MethodNotFound, method);
    }

    Json initialize(const Json& params) {
        const Json& client = params["clientInfo"];
        client_ = client["title"].string_or(client["name"].string_or(client_));
        revision_ = &negotiate_revision(params["protocolVersion"].string_or(""));
        return server_info(*revision_);
    }

    /// Until the handshake, requests are answered as the newest revision has them.
    const Revision& revision() const { return revision_ ? *revision_ : negotiate_revision(""); }

    void call_gui_tool(const Json& id, const Json& params) {
        const Tool* tool = find_tool(params["name"].string_or(""));
        if (!tool)
            return send_error(id, ErrorCode::InvalidParams, "tool not found");
        // Arguments that do not read are the model's to correct, so they come back as the tool's result.
        Result<Json> arguments = read_arguments(*tool, params["arguments"]);
        if (!arguments)
            return send_reply(id, fail("failed to deserialize parameters: {}", arguments.error()));
        calls_.emplace_back(id, params["_meta"]["progressToken"], revision(),
                            Request{.client = client_,
                                    .tool = std::string(tool->name),
                                    .params = std::move(*arguments),
                                    .folder = working_folder()},
                            ignored_arguments_note(*tool, params["arguments"]));
    }

    static void answer_prompt(const Json& id, std::string_view name, const Json& arguments) {
        if (const std::optional<Json> prompt = get_prompt(name, arguments))
            return send_result(id, *prompt);
        send_error(id, ErrorCode::InvalidParams, sformat("no prompt called {}", name));
    }

    static void answer_resource(const Json& id, std::string_view uri) {
        if (const std::optional<Json> page = read_resource(uri))
            return send_result(id, *page);
        send_error(id, ErrorCode::ResourceNotFound, sformat("no page at {}", uri));
    }

    std::string client_ = "Assistant";
    const Revision* revision_ = nullptr;
    std::list<RelayedCall> calls_;
};

} // namespace

int run_mcp_server() {
    BridgeServer server;
    for (std::string line; std::getline(std::cin, line);) {
        if (!trim(line).empty())
            server.receive(line);
    }
    server.finish_calls();
    if (server.initialized())
        return 0;
    std::fputs("korvel --mcp: the connection closed before the initialize request\n", stderr);
    return 1;
}

} // namespace korvel::agent
