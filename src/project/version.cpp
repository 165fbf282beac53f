#include "project/version.h"

#include "base/format.h"

#include <array>

namespace korvel::project {

std::optional<ProjectVersion> parse_project_version(std::string_view text) {
    std::array<std::uint32_t, 3> numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::size_t dot = text.find('.');
        const auto number = parse_integer<std::uint32_t>(text.substr(0, dot));
        const bool is_last = dot == std::string_view::npos;
        if (!number || (is_last && i == 0))
            return std::nullopt;
        numbers[i] = *number;
        if (is_last)
            break;
        text.remove_prefix(dot + 1);
    }
    return ProjectVersion{numbers[0], numbers[1], numbers[2]};
}

bool project_version_supported(std::string_view text) {
    const auto version = parse_project_version(text);
    return version && version >= parse_project_version(oldest_supported_version) &&
           version <= parse_project_version(app_version);
}

} // namespace korvel::project
