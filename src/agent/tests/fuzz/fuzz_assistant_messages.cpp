#include "agent/link/protocol.h"
#include "agent/mcp/catalogue.h"
#include "agent/mcp/envelope.h"
#include "agent/tool_table.h"
#include "agent/tools/arguments.h"
#include "base/contract.h"
#include "tests/support/fuzz.h"

// A line from an assistant: an MCP message on the server's input, a request on the window's socket, or the window's
// reply on the way back.
using namespace korvel;
using namespace korvel::agent;

namespace {

std::string tool_call(std::string_view tool, std::string_view arguments) {
    return sformat(R"({{"jsonrpc":"2.0","id":7,"method":"tools/call","params":{{"name":"{}","arguments":{},)"
                   R"("_meta":{{"progressToken":"p"}}}}}})",
                   tool, arguments);
}

/// Every tool checks the arguments, so that a shape that one refuses is tried on the others as well.
void check_against_every_tool(const Json& arguments) {
    for (const Tool& tool : tool_table()) {
        if (const Result<Json> checked = read_arguments(tool, arguments))
            require(read_arguments(tool, *checked) == checked, "checked arguments pass the check again");
    }
}

} // namespace

std::vector<std::string> fuzz_seeds() {
    const Request request{.client = "Claude", .tool = "set_driver", .params = Json::parse(R"({"driver":2})").value()};
    return {
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
        R"("capabilities":{},"clientInfo":{"name":"claude-code","title":"Claude Code","version":"2.0"}}})",
        tool_call("set_crossover",
                  R"({"driver":1,"side":"LP","type":"linkwitz_riley","order":5,"freq_hz":900,"taps":300})"),
        tool_call("set_driver", R"({"driver":2,"gain_db":-50,"inverted":true,"name":" "})"),
        tool_call("link_crossover", R"({"driver":1,"side":"lp","action":"unshare","setting":"Frequency"})"),
        tool_call("get_response", R"({"f_min":20.5,"f_max":2e4,"points":[1,2]})"),
        tool_call("set_project", R"({"auto_level":true,"sample_rate":96000})"),
        R"({"jsonrpc":"2.0","id":"a","method":"prompts/get","params":{"name":"prepare_export",)"
        R"("arguments":{"dsp":"DSP3","language":"  French "}}})",
        R"({"jsonrpc":"2.0","id":[],"method":"resources/read","params":{"uri":"korvel://docs/index"}})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7}})",
        request_line(request),
        R"([1,"Claude","get_status",null,"t"])",
        reply_line(Reply("Done: \u00e9\U0001F3A4")),
        reply_line(Reply(fail("Refused."))),
        R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{"x":[[[[[[[[1]]]]]]]]}})"
        "\xff",
    };
}

bool fuzz_one(std::string_view input) {
    const Result<Json> message = Json::parse(input);
    if (message)
        require(Json::parse(message->text()) == message, "a value reads back from its text");
    // What an unreadable line still gives is the id of the message that the line holds, if it reads.
    const Envelope envelope = read_envelope(input);
    require(envelope.id.is_null() || envelope.id.string() || envelope.id.is_integer(), "an id that a client matches");
    if (message && message->object() && !envelope.id.is_null())
        require(envelope.id == (*message)["id"], "the id of a message that reads is its own");

    if (const Result<Request> request = read_request(input)) {
        require(read_request(request_line(*request)) == request, "a request reads back from its line");
        check_against_every_tool(request->params);
    }
    if (const Result<Reply> reply = read_reply(input))
        require(read_reply(reply_line(*reply)) == reply, "a reply reads back from its line");
    if (!message)
        return false;

    const Json& params = (*message)["params"];
    const std::string_view method = (*message)["method"].string_or("");
    if (method == "tools/call") {
        if (const Tool* tool = find_tool(params["name"].string_or("")))
            (void)read_arguments(*tool, params["arguments"]);
        check_against_every_tool(params["arguments"]);
    } else if (method == "prompts/get") {
        (void)get_prompt(params["name"].string_or(""), params["arguments"]);
    } else if (method == "resources/read") {
        (void)read_resource(params["uri"].string_or(""));
    } else if (method == "initialize") {
        (void)server_info(negotiate_revision(params["protocolVersion"].string_or("")));
    }
    return true;
}
