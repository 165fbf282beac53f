#include "project/angle_names.h"

#include "base/format.h"

namespace korvel::project {
namespace {

/// Takes a number, with its minus sign, off the end of a text.
std::optional<std::int32_t> take_number(std::string_view& text) {
    std::size_t start = text.find_last_not_of("0123456789") + 1;
    if (start > 0 && text[start - 1] == '-')
        --start;
    const std::optional<std::int32_t> number = parse_integer<std::int32_t>(text.substr(start));
    text = text.substr(0, start);
    return number;
}

/// Takes an "h" or a "v" off the end of a text.
std::optional<AngleAxis> take_axis(std::string_view& text) {
    const bool horizontal = text.ends_with('h') || text.ends_with('H');
    if (!horizontal && !text.ends_with('v') && !text.ends_with('V'))
        return std::nullopt;
    text.remove_suffix(1);
    return horizontal ? AngleAxis::Horizontal : AngleAxis::Vertical;
}

bool ends_with_letter(std::string_view text) {
    const int lowered = text.empty() ? 0 : text.back() | 0x20;
    return lowered >= 'a' && lowered <= 'z';
}

/// Takes "h30" or "v-15" off the end of a text.
std::optional<NamedAngle> take_lettered_angle(std::string_view& text) {
    const std::optional<std::int32_t> degrees = take_number(text);
    const std::optional<AngleAxis> axis = take_axis(text);
    return degrees && axis ? std::optional(NamedAngle{*axis, *degrees}) : std::nullopt;
}

} // namespace

std::optional<PlaneAngles> parse_vh_angles(std::string_view stem) {
    const std::optional<NamedAngle> second = take_lettered_angle(stem);
    const std::optional<NamedAngle> first = take_lettered_angle(stem);
    if (!first || !second || first->axis == second->axis || ends_with_letter(stem))
        return std::nullopt;
    return first->axis == AngleAxis::Horizontal ? PlaneAngles{first->degrees, second->degrees}
                                                : PlaneAngles{second->degrees, first->degrees};
}

std::optional<NamedAngle> parse_single_angle(std::string_view stem) {
    std::string_view rest = stem;
    const std::optional<AngleAxis> suffix = take_axis(rest);
    const std::optional<std::int32_t> degrees = take_number(rest);
    if (degrees && (suffix || rest.ends_with('@')))
        return NamedAngle{suffix.value_or(AngleAxis::Unspecified), *degrees};
    const std::optional<NamedAngle> angle = take_lettered_angle(stem);
    return ends_with_letter(stem) ? std::nullopt : angle;
}

std::string_view file_stem(std::string_view name) {
    return name.substr(0, name.rfind('.'));
}

} // namespace korvel::project
