#include "io/batch_import.h"

#include "base/descriptor.h"
#include "base/numeric.h"
#include "base/unicode.h"

#include <fcntl.h>

namespace korvel::io {
namespace {

constexpr std::size_t sniffed_bytes = 8192;

using project::NamedAngle;
using project::parse_single_angle;

void set_angle(BatchImportFile& file, const NamedAngle& angle) {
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
    // A folder given as "woofer/" is named by its last component, and a name that is not UTF-8 as it reads.
    const std::filesystem::path last = path.has_filename() ? path.filename() : path.parent_path().filename();
    BatchImportFile file{.path = path, .name = to_valid_utf8(last.native())};
    const std::string_view stem = project::file_stem(file.name);

    const std::string start = sniff_text(path);
    file.is_klippel = is_klippel_export(start);
    if (file.is_klippel) {
        if (const std::optional<KlippelAngles> direction = klippel_angles(start, file.name))
            set_angles(file, klippel_plane_angle(*direction));
    } else if (const std::optional<PlaneAngles> angles = parse_vh_angles(stem)) {
        set_angles(file, angles);
    } else if (const std::optional<NamedAngle> angle = parse_single_angle(stem)) {
        set_angle(file, *angle);
    }
    return file;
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
