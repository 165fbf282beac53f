#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel::project {

/// The version of this program: every saved project carries it, and it is the newest that opens.
inline constexpr std::string_view app_version = "1.7.1";

/// The oldest version whose projects open.
inline constexpr std::string_view oldest_supported_version = "1.2.0";

/// The generation of the file format.
inline constexpr std::string_view format_version = "project-v1";

/// The three numbers of a version.
struct ProjectVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    auto operator<=>(const ProjectVersion&) const = default;
};

/// Reads "major.minor" or "major.minor.patch"; further parts are ignored.
std::optional<ProjectVersion> parse_project_version(std::string_view text);

/// Whether a project of this version opens.
bool project_version_supported(std::string_view text);

} // namespace korvel::project
