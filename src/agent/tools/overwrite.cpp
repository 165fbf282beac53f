#include "agent/tools/overwrite.h"

#include "base/format.h"

namespace korvel::agent {
namespace {

bool is_taken(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

} // namespace

ToolOutcome ask_before_replacing(const std::filesystem::path& path, Phrase question, std::function<ToolOutcome()> job) {
    if (!is_taken(path))
        return job();
    return Question{std::move(question), Phrase::same(escape_invisible(path.string())), std::move(job)};
}

ToolOutcome ask_before_overwriting(std::string_view client, const std::filesystem::path& folder,
                                   std::span<const std::string> names, std::function<ToolOutcome()> job) {
    std::vector<std::string> taken;
    for (const std::string& name : names) {
        if (is_taken(folder / name))
            taken.push_back(escape_invisible(name));
    }
    if (taken.empty())
        return job();
    return Question{phrase("{} wants to export and overwrite these files in {}:",
                           "{} veut exporter et remplacer ces fichiers dans {} :", client,
                           escape_invisible(folder.string())),
                    Phrase::same(join(taken, "\n")), std::move(job)};
}

} // namespace korvel::agent
