#pragma once

#include "io/klippel.h"
#include "project/angle_names.h"

#include <filesystem>

/// Tells at which angle each file of a polar measurement was measured.
namespace korvel::io {

using project::AngleAxis;
using project::parse_vh_angles;
using project::PlaneAngles;

/// What a file's name, or the header of a Klippel export, says of its angle.
struct BatchImportFile {
    std::filesystem::path path;
    std::string name; ///< The last part of the path, its bytes that are not UTF-8 replaced.
    bool has_angle = false;
    std::int32_t angle_deg = 0;
    bool oblique = false; ///< It lies off both planes, and so has no angle.
    bool is_klippel = false;
    AngleAxis axis = AngleAxis::Unspecified;
};

/// Classifies a file whose stem ends in "v0h30", "h30v0", "@30", "h30" or "30h", or which is a Klippel export.
BatchImportFile batch_import(const std::filesystem::path& path);

/// The angles of a direction that lies on the horizontal or the vertical plane.
std::optional<PlaneAngles> klippel_plane_angle(const KlippelAngles& direction);

} // namespace korvel::io
