#pragma once

#include "mesh/vec3.h"
#include "project/splice.h"

#include <optional>

// Where the far-field microphone stood for a measured direction, seen from the splice's box: millimetres in the
// enclosure frame.

namespace korvel::acoustics {

using mesh::Vec3;

struct SpliceFrame {
    Vec3 microphone;
    Vec3 on_axis_microphone;
    Vec3 reference_point; ///< The point of the front face the far-field distance is measured from.
};

/// The microphone for the angles, from the driver's enclosure and its turntable poses when the splice carries them,
/// else at the far-field reference's distance (1000 mm without one) in the direction of the angles.
SpliceFrame measurement_frame(const project::SpliceProject& splice, const project::EnclosureGeometry& shape,
                              double horizontal_deg, double vertical_deg);

/// The height of the floor that the driver's enclosure stood on, in the enclosure frame; none in free space.
std::optional<double> splice_floor_plane_mm(const project::SpliceProject& splice);

/// The mirror image of a point in the floor.
inline Vec3 floor_image(const Vec3& point, double floor_y_mm) {
    return {point.x, 2.0 * floor_y_mm - point.y, point.z};
}

} // namespace korvel::acoustics
