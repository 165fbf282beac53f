#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

/// How the name of a measurement's file tells its angle: "v0h30", "h30v0", "@30", "h30" or "30h".
namespace korvel::project {

/// The plane of an angle; the importer chooses one for `Unspecified`.
enum class AngleAxis : std::uint8_t { Horizontal, Vertical, Unspecified };

/// A pair of angles in whole degrees.
struct PlaneAngles {
    std::int32_t horizontal = 0;
    std::int32_t vertical = 0;

    bool operator==(const PlaneAngles&) const = default;
};

/// One angle, and the plane that the name gives it.
struct NamedAngle {
    AngleAxis axis = AngleAxis::Unspecified;
    std::int32_t degrees = 0;
};

/// The two angles of a stem that ends in "v10h30" or "h30v10".
std::optional<PlaneAngles> parse_vh_angles(std::string_view stem);

/// The angle of a stem that ends in "30h", "@30" or "_h30".
std::optional<NamedAngle> parse_single_angle(std::string_view stem);

/// The stem of a file name: what comes before its last dot.
std::string_view file_stem(std::string_view name);

} // namespace korvel::project
