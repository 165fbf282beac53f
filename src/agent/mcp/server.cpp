#include "agent/mcp/server.h"

#include "agent/mcp/catalogue.h"
#include "agent/mcp/envelope.h"
#include "agent/mcp/relay.h"
#include "agent/tool_table.h"
#include "agent/tools/arguments.h"
#include "agent/tools/quotes.h"
#include "base/channel.h"
#include "base/format.h"
#include "base/thread.h"
#include "base/unicode.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <list>
#include <mutex>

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

/// Where the responses to one line of the client go: out at once, or, for a batch, into the one array that answers
/// it once its last request is answered. Any thread may answer.
class Answers {
public:
    /// For a line that holds this many requests of a batch; none for a single message.
    explicit Answers(std::optional<std::size_t> batch_requests = std::nullopt)
        : batch_(batch_requests), awaited_(batch_requests.value_or(0)) {}

    void result(const Json& id, Json result) { respond({{"id", id}, {"result", std::move(result)}}); }

    /// The message may quote the client's own text (a method, a name, the token that the parser stopped at).
    void error(const Json& id, ErrorCode code, std::string_view message) {
        respond(
            {{"id", id}, {"error", Object{{"code", std::to_underlying(code)}, {"message", escape_message(message)}}}});
    }

    void reply(const Json& id, const Reply& reply) {
        // The window's replies are written out already; the relay's own may quote a path.
        const Json content = text_content(escape_message(reply ? *reply : reply.error()));
        result(id, Object{{"content", Json::Array{content}}, {"isError", !reply}});
    }

private:
    void respond(Object response) {
        if (!batch_)
            return send(std::move(response));
        const std::scoped_lock lock(mutex_);
        response["jsonrpc"] = "2.0";
        responses_.emplace_back(std::move(response));
        if (responses_.size() < awaited_)
            return;
        const std::string line = Json(std::exchange(responses_, {})).text() + '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }

    std::optional<std::size_t> batch_;
    std::size_t awaited_;
    std::mutex mutex_;
    Json::Array responses_;
};

void send_progress(const Json& token, double count, const Revision& revision) {
    Object params{{"progressToken", token}, {"progress", count}};
    if (revision.annotations)
        params["message"] = "Korvel is working (or waits for the user's answer in its window)";
    send({{"method", "notifications/progress"}, {"params", std::move(params)}});
}

/// A tool call on its way to the window and back. Destroying it gives the call up, unanswered.
class RelayedCall {
public:
    RelayedCall(Json id, Json progress_token, const Revision& revision, Request request,
                std::shared_ptr<Answers> answers)
        : id_(std::move(id)), revision_(revision), answers_(std::move(answers)) {
        // The relay is left to itself and holds nothing of ours but the channel, whose closing gives the request up.
        Result<std::jthread> relay = start_thread("mcp relay", [replies = replies_, request = std::move(request)] {
            replies->send(relay_to_window(request, [&replies] { return replies->is_closed(); }));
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
            if (reply || replies_->exhausted())
                return finish(reply);
            if (!progress_token.is_null())
                send_progress(progress_token, count, revision_);
        }
    }

    void finish(std::optional<Reply> reply) {
        if (reply)
            answers_->reply(id_, *reply);
        finished_.close();
    }

    Json id_;
    const Revision& revision_;
    std::shared_ptr<Answers> answers_;
    std::shared_ptr<Channel<Reply>> replies_ = std::make_shared<Channel<Reply>>();
    Channel<std::monostate> finished_;
    std::jthread waiter_;
};

/// Why a line of the client could not be read whole.
enum class Unread {
    Syntax,  ///< It is not JSON, or a value nests too deep.
    NotText, ///< Some of its bytes are not UTF-8.
    TooLong, ///< It is longer than the window would take; only its start was kept.
};

/// One client's session. Nothing in it waits, so every request is answered while calls are under way.
class BridgeServer {
public:
    bool initialized() const { return revision_ != nullptr; }

    void receive(std::string_view line) {
        calls_.remove_if([](const RelayedCall& call) { return call.finished(); });
        if (!is_valid_utf8(line))
            return refuse_unread(line, Unread::NotText, "the request is not valid UTF-8 text");
        const Result<Json> parsed = Json::parse(line);
        if (!parsed)
            return refuse_unread(line, Unread::Syntax, parsed.error());
        if (const Json::Array* batch = parsed->array())
            return receive_batch(*batch);
        const auto answers = std::make_shared<Answers>();
        receive_message(*parsed, answers);
    }

    /// Answers a line of which no more than a part could be read: to the id that it gives, where it gives one that a
    /// client can match, so that the client is not left waiting for an answer that it would not know for its own.
    static void refuse_unread(std::string_view line, Unread fault, std::string_view reason) {
        const Envelope envelope = read_envelope(line);
        if (envelope.id.is_null())
            return Answers().error({}, ErrorCode::ParseError, reason);
        if (envelope.too_deep_in) {
            const bool in_params = *envelope.too_deep_in == "params";
            return Answers().error(envelope.id, in_params ? ErrorCode::InvalidParams : ErrorCode::InvalidRequest,
                                   sformat("{} nested deeper than {} levels",
                                           in_params ? "params are" : "the request is", json_max_depth));
        }
        Answers().error(envelope.id, fault == Unread::Syntax ? ErrorCode::ParseError : ErrorCode::InvalidRequest,
                        reason);
    }

    void finish_calls() {
        const Instant deadline = real_clock().now() + closing_grace;
        for (RelayedCall& call : calls_)
            call.wait_until(deadline);
    }

private:
    /// Whether a message gets a response: a request does, and so does what is neither a request, a notification nor a
    /// response, or whose envelope is not that of JSON-RPC 2.0.
    static bool gets_response(const Json& message) {
        if (message["method"].string())
            return message.contains("id") || envelope_fault(message);
        return !message.object() || !(message.contains("result") || message.contains("error"));
    }

    /// What makes a request or a notification other than JSON-RPC 2.0 as the protocol restricts it: a request's id is
    /// a string or an integer, never null; params are structured. None when it is sound.
    static std::optional<std::string_view> envelope_fault(const Json& message) {
        if (message["jsonrpc"].string_or("") != "2.0")
            return "jsonrpc must be \"2.0\"";
        if (const Json& id = message["id"]; message.contains("id") && !id.string() && !id.is_integer())
            return "the id must be a string or an integer";
        if (const Json& params = message["params"]; message.contains("params") && !params.object() && !params.array())
            return "params must be an object or an array";
        return std::nullopt;
    }

    void receive_message(const Json& message, const std::shared_ptr<Answers>& answers) {
        const std::string* method = message["method"].string();
        if (const std::optional<std::string_view> fault = method ? envelope_fault(message) : std::nullopt) {
            const Json& id = message["id"];
            return answers->error(id.string() || id.is_integer() ? id : Json(), ErrorCode::InvalidRequest, *fault);
        }
        if (method && message.contains("id"))
            answer(message["id"], *method, message["params"], answers);
        else if (method && *method == "notifications/cancelled")
            calls_.remove_if([&](const RelayedCall& call) { return call.id() == message["params"]["requestId"]; });
        else if (!method && !message.contains("result") && !message.contains("error"))
            answers->error(message["id"], ErrorCode::InvalidRequest, "not a JSON-RPC request");
    }

    /// The revision that takes batches answers them with one array, in which an initialize has no place; the others
    /// do not know them.
    void receive_batch(const Json::Array& batch) {
        if (!initialized() || !revision().batches)
            return Answers().error({}, ErrorCode::InvalidRequest,
                                   sformat("batches are not part of protocol revision {}", revision().name));
        if (batch.empty())
            return Answers().error({}, ErrorCode::InvalidRequest, "an empty batch");
        const auto requests = static_cast<std::size_t>(std::ranges::count_if(batch, gets_response));
        const auto answers = std::make_shared<Answers>(requests);
        for (const Json& message : batch) {
            if (message["method"].string_or("") == "initialize" && message.contains("id"))
                answers->error(message["id"], ErrorCode::InvalidRequest, "initialize may not be part of a batch");
            else if (!message.object())
                answers->error({}, ErrorCode::InvalidRequest, "not a JSON-RPC request");
            else
                receive_message(message, answers);
        }
    }

    void answer(const Json& id, std::string_view method, const Json& params, const std::shared_ptr<Answers>& answers) {
        if (!initialized() && method != "initialize" && method != "ping")
            answers->error(id, ErrorCode::InvalidRequest, "the first request must be initialize");
        else if (method == "initialize")
            answers->result(id, initialize(params));
        else if (method == "ping")
            answers->result(id, Object{});
        else if (method == "tools/list")
            answers->result(id, list_tools(tool_table(), revision()));
        else if (method == "tools/call")
            call_gui_tool(id, params, answers);
        else if (method == "prompts/list")
            answers->result(id, list_prompts(revision()));
        else if (method == "prompts/get")
            answer_prompt(id, params["name"].string_or(""), params["arguments"], *answers);
        else if (method == "resources/list")
            answers->result(id, list_resources(revision()));
        else if (method == "resources/read")
            answer_resource(id, params["uri"].string_or(""), *answers);
        else if (method == "resources/templates/list")
            answers->result(id, Object{{"resourceTemplates", Json::Array{}}});
        else
            answers->error(id, ErrorCode::MethodNotFound, quoted_excerpt(method));
    }

    Json initialize(const Json& params) {
        const Json& client = params["clientInfo"];
        client_ = client["title"].string_or(client["name"].string_or(client_));
        revision_ = &negotiate_revision(params["protocolVersion"].string_or(""));
        return server_info(*revision_);
    }

    /// Until the handshake, requests are answered as the newest revision has them.
    const Revision& revision() const { return revision_ ? *revision_ : negotiate_revision(""); }

    void call_gui_tool(const Json& id, const Json& params, const std::shared_ptr<Answers>& answers) {
        const Tool* tool = find_tool(params["name"].string_or(""));
        if (!tool)
            return answers->error(id, ErrorCode::InvalidParams, "tool not found");
        if (const Json& given = params["arguments"]; !given.is_null() && !given.object())
            return answers->error(id, ErrorCode::InvalidParams, "arguments must be an object");
        // Arguments that do not read are the model's to correct, so they come back as the tool's result.
        Result<Json> arguments = checked_arguments(*tool, params["arguments"]);
        if (!arguments)
            return answers->reply(id, fail(arguments.error()));
        calls_.emplace_back(id, params["_meta"]["progressToken"], revision(),
                            Request{.client = client_,
                                    .tool = std::string(tool->name),
                                    .params = std::move(*arguments),
                                    .folder = working_folder()},
                            answers);
    }

    static void answer_prompt(const Json& id, std::string_view name, const Json& arguments, Answers& answers) {
        if (const std::optional<Json> prompt = get_prompt(name, arguments))
            return answers.result(id, *prompt);
        answers.error(id, ErrorCode::InvalidParams, sformat("no prompt called {}", quoted_excerpt(name)));
    }

    static void answer_resource(const Json& id, std::string_view uri, Answers& answers) {
        if (const std::optional<Json> page = read_resource(uri))
            return answers.result(id, *page);
        answers.error(id, ErrorCode::ResourceNotFound, sformat("no page at {}", quoted_excerpt(uri)));
    }

    std::string client_ = "Assistant";
    const Revision* revision_ = nullptr;
    std::list<RelayedCall> calls_;
};

/// How a line of the input ended.
enum class LineEnd { Complete, TooLong, EndOfInput };

/// Reads the next line into `line`, without its line feed. Of a line longer than the window's socket takes, no more is
/// kept than that: the rest is skipped.
LineEnd read_bounded_line(std::streambuf& input, std::string& line) {
    line.clear();
    bool too_long = false;
    for (int c = input.sbumpc(); c != std::char_traits<char>::eof(); c = input.sbumpc()) {
        if (c == '\n')
            return too_long ? LineEnd::TooLong : LineEnd::Complete;
        if (line.size() < max_request_bytes)
            line.push_back(static_cast<char>(c));
        else
            too_long = true;
    }
    return line.empty() && !too_long ? LineEnd::EndOfInput : too_long ? LineEnd::TooLong : LineEnd::Complete;
}

} // namespace

int run_mcp_server() {
    // The input is read byte by byte: through a buffer of its own, not one call of the C library for each.
    std::ios::sync_with_stdio(false);
    BridgeServer server;
    std::string line;
    for (LineEnd end; (end = read_bounded_line(*std::cin.rdbuf(), line)) != LineEnd::EndOfInput;) {
        if (end == LineEnd::TooLong) {
            BridgeServer::refuse_unread(line, Unread::TooLong,
                                        sformat("the line is longer than {} bytes", max_request_bytes));
            line = {};
        } else if (!trim(line).empty()) {
            server.receive(line);
        }
    }
    server.finish_calls();
    if (server.initialized())
        return 0;
    std::fputs("korvel --mcp: the connection closed before the initialize request\n", stderr);
    return 1;
}

} // namespace korvel::agent
