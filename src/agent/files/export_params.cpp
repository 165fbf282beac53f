#include "agent/files/export_params.h"

#include "agent/tools/change.h"
#include "app/state/app_state.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/unicode.h"

namespace korvel::agent {
namespace {

using std::filesystem::path;

std::optional<path> default_folder(const app::SessionState& session) {
    const std::optional<path>& project_path = session.project_path;
    return project_path && project_path->has_parent_path() ? project_path->parent_path() : user_documents_dir();
}

} // namespace

std::string normalize_token(std::string_view text) {
    std::string token;
    for (const char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            token += c;
    }
    return to_lower(token);
}

std::optional<std::string> read_given_text(ParamReader& read, std::string_view key) {
    const std::optional<std::string> text = read.text(key);
    return text == "" ? std::nullopt : text;
}

std::string read_file_type(ParamReader& read, std::string_view first, std::string_view second) {
    const std::string type = to_lower(read_given_text(read, "as").value_or(std::string(first)));
    if (type != first && type != second)
        read.refuse(fail("as {}: {} or {}.", type, first, second));
    return type;
}

std::optional<path> export_folder(ParamReader& read, const app::SessionState& session) {
    const std::optional<path> folder =
        read.given("folder") ? read.path("folder", PathKind::Folder) : default_folder(session);
    if (read.failed())
        return std::nullopt;
    if (!folder)
        return read.refuse(fail("Say in which folder to export (folder)."));
    if (std::error_code ignored; !is_directory(*folder, ignored))
        return read.refuse(fail("The folder {} does not exist.", *folder));
    return folder;
}

std::optional<path> export_path(ParamReader& read, const app::SessionState& session, const path& default_name) {
    const std::optional<path> folder = export_folder(read, session);
    if (!folder)
        return std::nullopt;
    if (read.given("file_name") && read.text("file_name") == "")
        return read.refuse(fail("file_name \"\": an empty name; give the file's name, or leave file_name out."));
    const std::string given = read_given_text(read, "file_name").value_or(default_name);
    const std::string extension = default_name.extension();
    const std::string name = has_extension(given, extension) ? given : given + extension;
    if (safe_file_name(name) != name)
        return read.refuse(fail("file_name {}: a name only; give the folder in folder.", given));
    return *folder / name;
}

ToolOutcome export_one_file(const FileToolCall& call, const path& file, std::function<ToolOutcome()> job) {
    const std::string names[] = {file.filename()};
    return ask_before_overwriting(call.client, file.parent_path(), names, std::move(job));
}

bool has_extension(const path& file, std::string_view extension) {
    return to_lower(file.extension().native()) == extension;
}

} // namespace korvel::agent
