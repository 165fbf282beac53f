#pragma once

#include "mesh/vec3.h"
#include "project/geometry.h"

#include <optional>
#include <utility>
#include <vector>

// The enclosure frame: origin at the centre of the box (of the sphere), x to the right seen from the front, y up, z
// forward, so that the front face lies at z = +depth/2 and +z points at the microphone on axis. Millimetres throughout,
// unless a name says metres. A lean shears the front face to x + s and the back to x - s, s = depth/2 tan(lean); a
// tilt turns the front and back faces about their horizontal centre lines, a positive one aiming the baffle upward.

namespace korvel::acoustics {

using mesh::Vec3;

/// A point or direction of the enclosure frame, in millimetres.
Vec3 to_vec3(const project::Triple& triple);

/// Where a face point lies and how the face is turned.
struct FaceFrame {
    Vec3 point_mm;
    Vec3 u_axis; ///< To the right, seen from outside; on the sides, along the box and its lean.
    Vec3 v_axis; ///< Up; toward the back on the top, toward the front on the bottom.
    Vec3 normal; ///< Outward.
};

/// Corner `index` of a box: bit 0 the +x side, bit 1 the top, bit 2 the front.
Vec3 box_corner(const project::Parallelepiped& box, int index);

/// The point of (u, v) on a face of a box, with the face's axes and outward normal.
FaceFrame box_face_frame(const project::Parallelepiped& box, project::EnclosureFace face, double u_mm, double v_mm);

/// The point of a position on its enclosure; nothing when the shape does not fit the position.
std::optional<Vec3> element_point_on_enclosure(const project::ElementPosition& position,
                                               const project::EnclosureGeometry& shape);

/// The outward normal at a position on its enclosure; nothing when the shape does not fit the position.
std::optional<Vec3> element_normal_on_enclosure(const project::ElementPosition& position,
                                                const project::EnclosureGeometry& shape);

/// The point of the front that the microphone faces at 0°: the reference offsets on a box, the pole of a sphere, the
/// origin of a free six-sided cabinet.
Vec3 enclosure_reference_point(const project::Enclosure& enclosure);

/// The lowest point of the enclosure's body, in height.
double enclosure_bottom_mm(const project::EnclosureGeometry& shape);

/// The turntable axis of a plane, from the centre of the front; nothing for a vertical plane copied from the
/// horizontal one.
std::optional<Vec3> polar_axis_point(const project::Enclosure& enclosure, bool vertical_plane);

/// Whether a point lies strictly inside the enclosure's body; never for a free six-sided cabinet.
bool is_inside_enclosure(const project::EnclosureGeometry& shape, const Vec3& point_mm);

/// The radius of a piston of that area; 0 when the area is not positive.
double piston_radius_mm(double sd_cm2);

/// The width (along u) and height (along v) of a face of a box, in millimetres.
std::pair<double, double> box_face_size_mm(const project::Parallelepiped& box, project::EnclosureFace face);

/// Whether a radiator's outline, its circle of its area or its slot, lies on the enclosure that holds it: within its
/// face of a box, leaning and tilted ones too, or no wider than a sphere. Never for a position of the other shape
/// (a face on a sphere, angles on a box); always on a free six-sided cabinet, whose faces are not charted.
bool radiator_fits_its_face(const project::Radiator& radiator, const project::EnclosureGeometry& shape);

/// How a radiator radiates, for the acoustic models.
struct SourceGeometry {
    Vec3 point_mm;
    Vec3 normal;
    project::ElementPosition position;
    /// A rectangle's half sides along the face's U and V axes, in metres; none for a round piston.
    std::optional<std::pair<double, double>> half_sides_m;
    Vec3 u_axis; ///< Of the face, for a rectangle.
    Vec3 v_axis;
    double radius_m = 0.0; ///< Of a round piston; 0 when its area is unknown.
};

/// The acoustic geometry of a radiator on its enclosure, or nothing when its position does not fit the shape.
std::optional<SourceGeometry> radiator_source_geometry(const project::EnclosureGeometry& shape,
                                                       const project::Radiator& radiator);

/// The corners of a rectangular opening on a face of a box, in the order (+U, +V), (-U, +V), (-U, -V), (+U, -V).
std::optional<std::array<Vec3, 4>> radiator_rectangle_corners(const project::Radiator& radiator,
                                                              const project::EnclosureGeometry& shape);

/// A straight piece of a drawing.
using Segment = std::pair<Vec3, Vec3>;

/// The edges of a box, or three great circles of a sphere; nothing for a free six-sided cabinet.
std::vector<Segment> enclosure_wireframe(const project::EnclosureGeometry& shape);

/// A point of an enclosure carried into the system's frame (that of the enclosure `system_reference` names).
Vec3 enclosure_to_system_point(const project::SpeakerGeometry& geometry, const project::Enclosure& enclosure,
                               const Vec3& point_mm);

/// A point of the system's frame carried into an enclosure's frame.
Vec3 system_to_enclosure_point(const project::SpeakerGeometry& geometry, const project::Enclosure& enclosure,
                               const Vec3& point_mm);

} // namespace korvel::acoustics
