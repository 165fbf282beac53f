#include "app/exports/file_places.h"

#include "base/language.h"

#include <algorithm>
#include <ranges>

namespace korvel::app {

std::string written_files_text(std::span<const std::filesystem::path> files) {
    if (files.empty())
        return {};
    const std::filesystem::path folder = files.front().parent_path();
    if (files.size() == 1 ||
        std::ranges::any_of(files, [&](const std::filesystem::path& file) { return file.parent_path() != folder; }))
        return join(files | std::views::transform([](const std::filesystem::path& file) { return file.string(); }),
                    ", ");
    const auto names =
        files | std::views::transform([](const std::filesystem::path& file) { return file.filename().string(); });
    return sformat("{}{}{}", folder.string(), tr(": ", "\u00a0: "), join(names, ", "));
}

Phrase failed_write_text(const std::filesystem::path& file, const Phrase& error) {
    return phrase("{}: {}", "{}\u00a0: {}", file.string(), error);
}

} // namespace korvel::app
