#include "io/batch_import.h"

#include "base/descriptor.h"
#include "base/numeric.h"
#include "base/unicode.h"

#include <fcntl.h>

namespace korvel::io {
namespace {

constexpr std::size_t sniffed_bytes = 8192;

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

struct Angle {
    AngleAxis axis;
    std::int32_t degrees;
};

/// Takes "h30" or "v-15" off the end of a text.
std::optional<Angle> take_lettered_angle(std::string_view& text) {
    const std::optional<std::int32_t> degrees = take_number(text);
    const std::optional<AngleAxis> axis = take_axis(text);
    return degrees && axis ? std::optional(Angle{*axis, *degrees}) : std::nullopt;
}

/// The angle of a stem that ends in "30h", "@30" or "_h30".
std::optional<Angle> parse_single_angle(std::string_view stem) {
    std::string_view rest = stem;
    const std::optional<AngleAxis> suffix = take_axis(rest);
    const std::optional<std::int32_t> degrees = take_number(rest);
    if (degrees && (suffix || rest.ends_with('@')))
        return Angle{suffix.value_or(AngleAxis::Unspecified), *degrees};
    const std::optional<Angle> angle = take_lettered_angle(stem);
    return ends_with_letter(stem) ? std::nullopt : angle;
}

void set_angle(BatchImportFile& file, const Angle& angle) {
    file.has_angle = true;
    file.angle_deg = angle.degrees;
    file.axis = angle.axis;
}

void set_angles(BatchImportFile& file, const std::optional<PlaneAngles>& angles) {
    if (angles && angles->vertical == 0)
        set_angle(file, {AngleAxis::Horizontal, angles->horizontal});
    else if (angles && angles->horizontal == 0)
        set_angle(file, {AngleAxis::Vertical, angles->vertical});
    else
        file.oblique = true;
}

/// The start of a text file; empty for any other file, and for one that cannot be read.
std::string sniff_text(const std::filesystem::path& path) {
    if (to_lower(path.extension().native()) != ".txt")
        return {};
    const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    std::string bytes;
    return file && file.read_some(bytes, sniffed_bytes) ? to_valid_utf8(bytes) : std::string();
}

} // namespace

BatchImportFile batch_import(const std::filesystem::path& path) {
    const std::string name = path.filename();
    BatchImportFile file{.path = path, .name = is_valid_utf8(name) ? name : ""};
    const std::string stem = file.name.substr(0, file.name.rfind('.'));

    const std::string start = sniff_text(path);
    file.is_klippel = is_klippel_export(start);
    if (file.is_klippel) {
        if (const std::optional<KlippelAngles> direction = klippel_angles(start, file.name))
            set_angles(file, klippel_plane_angle(*direction));
    } else if (const std::optional<PlaneAngles> angles = parse_vh_angles(stem)) {
        set_angles(file, angles);
    } else if (const std::optional<Angle> angle = parse_single_angle(stem)) {
        set_angle(file, *angle);
    }
    return file;
}

std::optional<PlaneAngles> parse_vh_angles(std::string_view stem) {
    const std::optional<Angle> second = take_lettered_angle(stem);
    const std::optional<Angle> first = take_lettered_angle(stem);
    if (!first || !second || first->axis == second->axis || ends_with_letter(stem))
        return std::nullopt;
    return first->axis == AngleAxis::Horizontal ? PlaneAngles{first->degrees, second->degrees}
                                                : PlaneAngles{second->degrees, first->degrees};
}

std::optional<PlaneAngles> klippel_plane_angle(const KlippelAngles& direction) {
    if (std::abs(direction.theta) < 1e-6)
        return PlaneAngles{};
    const auto off_axis = round_to<std::int32_t>(std::abs(direction.theta));
    const double around_deg = direction.phi + (direction.theta < 0.0 ? 180.0 : 0.0);
    const std::pair<double, PlaneAngles> planes[] = {
        {0.0, {0, off_axis}}, {90.0, {off_axis, 0}}, {180.0, {0, -off_axis}}, {270.0, {-off_axis, 0}}};
    for (const auto& [plane_deg, angles] : planes) {
        if (std::abs(std::remainder(around_deg - plane_deg, 360.0)) < 0.001)
            return angles;
    }
    return std::nullopt;
}

} // namespace korvel::io
