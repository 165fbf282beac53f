#include "agent/clients/registration.h"

#include "agent/mcp/catalogue.h"
#include "agent/mcp/server.h"
#include "base/folders.h"
#include "base/process.h"
#include "base/unicode.h"
#include "project/version.h"

#include <cstdlib>

namespace korvel::agent {
namespace {

using std::filesystem::path;

constexpr std::chrono::seconds test_time_limit{10};

bool is_there(const path& file) {
    std::error_code ignored;
    return exists(file, ignored);
}

std::optional<path> ask_login_shell() {
    const char* shell = std::getenv("SHELL");
    if (!shell)
        return std::nullopt;
    const Result<ProcessOutput> output = run_process({{shell, "-l", "-c", "command -v claude"}});
    if (!output || output->status != 0)
        return std::nullopt;
    const path printed = trim(split(output->out, '\n').front());
    return is_there(printed) ? std::optional(printed) : std::nullopt;
}

/// A command that fails gives what it wrote on its error output.
Status run_claude(std::vector<std::string> arguments) {
    const Result<ProcessOutput> output = run_process({std::move(arguments)});
    if (!output)
        return fail(output.error());
    if (output->status != 0)
        return fail(trim(to_valid_utf8(output->err)));
    return {};
}

std::string test_requests() {
    return sformat(R"({{"id":1,"jsonrpc":"2.0","method":"initialize","params":{{"capabilities":{{}},)"
                   R"("clientInfo":{{"name":"Korvel test","version":"{}"}},"protocolVersion":"2025-06-18"}}}})"
                   "\n"
                   R"({{"jsonrpc":"2.0","method":"notifications/initialized"}})"
                   "\n"
                   R"({{"id":2,"jsonrpc":"2.0","method":"tools/list"}})"
                   "\n",
                   project::app_version);
}

/// The messages that have an id, up to the first line that is not JSON.
std::vector<Json> read_jsonrpc_replies(std::string_view output) {
    std::vector<Json> replies;
    for (const std::string_view line : split_lines(output)) {
        Result<Json> message = Json::parse(line);
        if (!message)
            break;
        if (message->contains("id"))
            replies.push_back(std::move(*message));
    }
    return replies;
}

} // namespace

std::vector<path> claude_client_search_paths() {
    std::vector<path> folders;
    if (const std::optional<path> home = home_dir())
        folders = {*home / ".claude/local", *home / ".local/bin"};
    folders.insert(folders.end(), {"/opt/homebrew/bin", "/usr/local/bin"});
    return folders;
}

std::optional<path> find_claude_cli(const std::vector<path>& folders) {
    if (std::optional<path> known = ask_login_shell())
        return known;
    for (const path& folder : folders) {
        if (is_there(folder / "claude"))
            return folder / "claude";
    }
    return std::nullopt;
}

Result<bool> check_claude_code_registration(const path& claude) {
    const Result<ProcessOutput> output = run_process({{claude, "mcp", "get", std::string(mcp_server_name)}});
    if (!output)
        return fail(output.error());
    return output->status == 0;
}

Status register_with_claude_code(const path& claude, const path& program) {
    std::ignore = unregister_from_claude_code(claude);
    return run_claude({claude, "mcp", "add", "--scope", "user", std::string(mcp_server_name), "--", program,
                       std::string(mcp_argument)});
}

Status unregister_from_claude_code(const path& claude) {
    return run_claude({claude, "mcp", "remove", "--scope", "user", std::string(mcp_server_name)});
}

Result<std::size_t> test_mcp_server(const path& program) {
    const Stopwatch waited;
    const Result<ProcessOutput> output =
        run_process({{program, std::string(mcp_argument)}}, test_time_limit, test_requests());
    if (!output)
        return fail(waited.seconds() >= to_seconds(test_time_limit) ? "Korvel did not answer in time."
                                                                    : output.error());
    const std::vector<Json> replies = read_jsonrpc_replies(output->out);
    if (replies.size() < 2 || replies[0]["result"]["serverInfo"]["name"].string_or("") != mcp_server_name)
        return fail("Korvel did not answer as an MCP server.");
    return replies[1]["result"]["tools"].items().size();
}

std::string mcp_client_config_text(const path& program) {
    return sformat(R"({{
  "mcpServers": {{
    "{}": {{
      "args": [
        "{}"
      ],
      "command": {}
    }}
  }}
}})",
                   mcp_server_name, mcp_argument, Json(program.native()).text());
}

std::string program_display_name(const path& program) {
    path shown = program.has_filename() ? program.filename() : program;
    for (const path& component : program) {
        if (component.extension() == ".app")
            shown = component;
    }
    return to_valid_utf8(shown.native());
}

} // namespace korvel::agent
