#include "platform/updates/version.h"

#include "base/format.h"

#include <algorithm>
#include <charconv>
#include <ranges>
#include <vector>

namespace korvel::platform {
namespace {

std::optional<std::uint32_t> number(std::string_view digits) {
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0'))
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

bool is_identifier(std::string_view part) {
    return !part.empty() && std::ranges::all_of(part, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (const auto part : std::views::split(text, separator))
        parts.emplace_back(part.begin(), part.end());
    return parts;
}

bool all_digits(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    const bool a_number = all_digits(a);
    const bool b_number = all_digits(b);
    if (a_number && b_number)
        return a.size() != b.size() ? a.size() <=> b.size() : a.compare(b) <=> 0;
    if (a_number != b_number)
        return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

} // namespace

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
    if (const auto order = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch);
        order != 0)
        return order;
    if (pre_release.empty() || other.pre_release.empty())
        return pre_release.empty() <=> other.pre_release.empty();
    const std::vector<std::string_view> mine = split(pre_release, '.');
    const std::vector<std::string_view> theirs = split(other.pre_release, '.');
    for (std::size_t i = 0; i < std::min(mine.size(), theirs.size()); ++i)
        if (const auto order = compare_identifiers(mine[i], theirs[i]); order != 0)
            return order;
    return mine.size() <=> theirs.size();
}

std::string SemanticVersion::text() const {
    std::string text = sformat("{}.{}.{}", major, minor, patch);
    if (!pre_release.empty())
        text += "-" + pre_release;
    return text;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    if (text.starts_with('v'))
        text.remove_prefix(1);
    if (const std::size_t build = text.find('+'); build != std::string_view::npos) {
        if (build + 1 == text.size() || !std::ranges::all_of(split(text.substr(build + 1), '.'), is_identifier))
            return std::nullopt;
        text = text.substr(0, build);
    }
    SemanticVersion version;
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = text.substr(dash + 1);
        text = text.substr(0, dash);
        if (version.pre_release.empty() ||
            !std::ranges::all_of(split(version.pre_release, '.'), [](std::string_view part) {
                return is_identifier(part) && (!all_digits(part) || part == "0" || part.front() != '0');
            }))
            return std::nullopt;
    }
    const std::vector<std::string_view> core = split(text, '.');
    if (core.size() != 3)
        return std::nullopt;
    const auto major = number(core[0]);
    const auto minor = number(core[1]);
    const auto patch = number(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

} // namespace korvel::platform
