#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::platform {

/// A semantic version, "1.8.0" or "2.0.0-rc.1"; build metadata after "+" is read and ignored.
struct SemanticVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    std::string pre_release; ///< Empty for a release.

    /// By precedence: a pre-release comes before its release, and its dot-separated identifiers compare in order,
    /// numbers as numbers and below any other text.
    std::strong_ordering operator<=>(const SemanticVersion& other) const;
    bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }

    /// "1.8.0", or "2.0.0-rc.1".
    std::string text() const;
};

/// The version that a text names; none for anything else (a leading "v" is allowed).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

} // namespace korvel::platform
