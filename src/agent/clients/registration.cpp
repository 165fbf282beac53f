#include "agent/clients/registration.h"

#include "agent/mcp/catalogue.h"
#include "agent/mcp/server.h"
#include "base/folders.h"
#include "base/process.h"
#include "base/unicode.h"

#include <cstdlib>

namespace korvel::agent {
namespace {

using std::filesystem::path;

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
    const path printed = trim(split(to_valid_utf8(output->out), '\n').front());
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

std::string mcp_client_config_text(const path& program) {
    const Json server{Json::Object{{"args", Json::Array{std::string(mcp_argument)}}, {"command", program.native()}}};
    const Json config{Json::Object{{"mcpServers", Json::Object{{std::string(mcp_server_name), server}}}}};
    return config.text({.indent = 2});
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
