#pragma once

#include "mesh/vec3.h"
#include "project/splice.h"

#include <optional>
#include <variant>
#include <vector>

// What the separation of near-field captures is made of: each element that takes part, with its microphone, its
// outline as quadrature points and its near-field length; the box it sits on; and, for every microphone and every other
// element, whether the microphone sees that element over the same face or only round the box.

namespace korvel::acoustics {

using mesh::Vec3;

/// A point of an element's outline and its share of the element.
struct QuadraturePoint {
    Vec3 point;
    double weight = 0.0;
};

/// An element that takes part in the separation. Lengths in metres.
struct CouplingElement {
    std::size_t element_index = 0; ///< In the splice's elements.
    std::vector<QuadraturePoint> points;
    Vec3 centre;
    Vec3 normal;
    double face_radius = 0.0;  ///< Of the disc with the area of the element's face.
    double own_transfer = 0.0; ///< The near-field length over the area, 1/m: what a piston reads at its microphone.
    double lag = 0.0;          ///< Seconds.
    Vec3 mic_point;
};

/// How much louder, and how much less late, a cone's capture reads for the depth of its dust cap.
struct CapFactors {
    double gain = 1.0;
    double lag = 1.0;
};

/// A slot's half sides along its face's axes, in millimetres.
struct SlotOutline {
    double half_width_mm = 0.0;
    double half_height_mm = 0.0;
    Vec3 u_axis;
    Vec3 v_axis;
};

/// A round element's radius, or a slot.
using ElementOutline = std::variant<double, SlotOutline>;

/// The corners (index bits x, y, z set for +) and the face planes (in face order) of a box, in metres.
struct BoxModel {
    struct Plane {
        Vec3 point;
        Vec3 normal;
    };
    std::array<Vec3, 8> corners;
    std::array<Plane, 6> planes;
};

/// How the microphone of one element hears another.
struct PairPath {
    bool around = false;      ///< Only round the box, not over the same face.
    double path_length = 0.0; ///< Metres, when around.
};

/// Paths by microphone and then source; the diagonal is unused.
using PairPaths = std::vector<std::vector<PairPath>>;

/// The outward normal of a face of a box, which may lean and have its baffle tilted.
Vec3 box_face_normal(const project::Parallelepiped& box, project::EnclosureFace face);

/// The U and V axes of a face of a box, which may lean and have its baffle tilted.
std::pair<Vec3, Vec3> box_face_axes(const project::Parallelepiped& box, project::EnclosureFace face);

/// The baffle tilt of a box in radians; 0 for other shapes.
double baffle_tilt_rad(const project::EnclosureGeometry& shape);

/// The element as a piston: a slot when its opening is a rectangle on a face of a box, else round.
bool is_slot(const project::NearFieldElement& element, const std::optional<project::EnclosureGeometry>& shape);

/// The near-field length of a slot of half sides `a` and `b` seen at `z` on its axis, in metres; 0 when a side is not
/// positive.
double slot_near_field_length(double a, double b, double z);

/// The radius of the element as a piston, in metres: of the disc of its area, or half the diagonal of a rectangular
/// opening.
double element_piston_radius_m(const project::NearFieldElement& element);

/// Where an element's near-field capture stops being one: 1.5 / ka, ka = 1 at its piston radius.
double element_top_frequency_hz(const project::NearFieldElement& element);

/// The element's near-field length in metres: the mean over its surface of 1/(2πr) times its area, seen from its
/// microphone.
double near_field_length(const project::NearFieldElement& element,
                         const std::optional<project::EnclosureGeometry>& shape);

/// The boost in dB that a cone's cap depth gives its capture; 0 for vents, slots and flat elements.
double cap_depth_boost_db(const project::NearFieldElement& element);

CapFactors cap_factors(const project::NearFieldElement& element);

/// How long the near field delays the element's capture, in seconds; 0 when it cannot be formed.
double near_field_lag(const project::NearFieldElement& element, const std::optional<project::EnclosureGeometry>& shape);

/// The element's quadrature points in millimetres about its centre; the weights sum to 1.
std::vector<QuadraturePoint> element_quadrature_points(const Vec3& centre_mm, const Vec3& normal,
                                                       const ElementOutline& outline);

/// The element as it takes part in a separation at `reference_rate`, or nothing when it cannot. Its lag is 0 here.
std::optional<CouplingElement> prepare_coupling_element(const project::NearFieldElement& element,
                                                        const std::optional<project::EnclosureGeometry>& shape,
                                                        std::size_t reference_rate);

/// The box model of a box; nothing for other shapes.
std::optional<BoxModel> box_model(const std::optional<project::EnclosureGeometry>& shape);

/// The length of the shortest path from `source` to `mic` that does not pass through the box, over at most two points
/// of its edges.
double shortest_path_round_box(const BoxModel& box, const Vec3& source, const Vec3& mic);

PairPaths pair_paths(std::span<const CouplingElement> elements, const std::optional<BoxModel>& box,
                     const std::optional<project::EnclosureGeometry>& shape);

} // namespace korvel::acoustics
