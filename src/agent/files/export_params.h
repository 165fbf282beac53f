#pragma once

#include "agent/files/file_tools.h"
#include "agent/tools/overwrite.h"
#include "agent/tools/params.h"
#include "app/parts.h"

/// What the export tools have in common: their words, and where their files go.
namespace korvel::agent {

/// Only the ASCII letters and digits, in lower case: "Q-SYS" is "qsys".
std::string normalize_token(std::string_view text);

/// A text that is not empty.
std::optional<std::string> read_given_text(ParamReader& read, std::string_view key);

/// The extension that the key `as` chooses; the first unless it says otherwise.
std::string read_file_type(ParamReader& read, std::string_view first, std::string_view second);

/// The key `folder`, else the project's folder, else the user's documents. It must exist.
std::optional<std::filesystem::path> export_folder(ParamReader& read, const app::SessionState& session);

/// A file in that folder: `file_name` with the default name's extension, or the default name.
std::optional<std::filesystem::path> export_path(ParamReader& read, const app::SessionState& session,
                                                 const std::filesystem::path& default_name);

/// Runs the export of one file, after asking if it is there.
ToolOutcome export_one_file(const FileToolCall& call, const std::filesystem::path& file,
                            std::function<ToolOutcome()> job);

/// Whether the name ends in this extension, such as ".zip", in any case.
bool has_extension(const std::filesystem::path& file, std::string_view extension);

/// The "s" of a plural.
constexpr std::string_view plural_ending(std::size_t count) {
    return count == 1 ? "" : "s";
}

} // namespace korvel::agent
