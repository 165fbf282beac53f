#pragma once

#include "mesh/cabinet/element.h"
#include "mesh/vec3.h"

#include <optional>
#include <string_view>

// A cabinet's x runs across it from the middle, y up from its bottom and z out of its front, so the back is at
// z = -depth. Its plan, the horizontal section, has the coordinates (x, -z).

namespace korvel::mesh {

inline constexpr std::size_t side_count = 4;

/// One value for each of the front, the right side, the back and the left side; or for the corner at which each of
/// them starts: front left, front right, back right, back left.
template <class T>
using PerSide = std::array<T, side_count>;

inline constexpr PerSide<std::string_view> side_names{"front", "right side", "back", "left side"};

/// The face's index in a `PerSide`.
std::size_t side_of(Face face);

/// What becomes of a sharp edge.
struct EdgeTreatment {
    enum class Kind : std::uint8_t { Rounding, Chamfer };
    Kind kind = Kind::Rounding;
    double size = 0.0; ///< The rounding's radius, or what the chamfer takes off each face. 0 leaves the edge sharp.

    static EdgeTreatment rounding(double radius) { return {Kind::Rounding, radius}; }
    static EdgeTreatment chamfer(double cut) { return {Kind::Chamfer, cut}; }
};

/// The height of the band that the treatments of the top or the bottom edges take from the walls.
double band_depth(const PerSide<EdgeTreatment>& edges);

/// An enclosure with the elements on its faces.
struct Cabinet {
    std::optional<double> back_width; ///< When it differs from the width.
    PerSide<EdgeTreatment> corners;
    PerSide<EdgeTreatment> top_edges;
    PerSide<EdgeTreatment> bottom_edges;
    PerSide<double> face_bows{}; ///< How far the middle of each face stands out.
    std::vector<Element> elements;
    double width = 0.0;
    double height = 0.0;
    double depth = 0.0;

    /// A rectangular box with sharp edges.
    static Cabinet plain_box(std::vector<Element> elements, double width, double height, double depth);

    /// The corners of the plan before any rounding or chamfer.
    PerSide<Vec2> plan_corners() const;
};

/// The point of the plan at a height.
inline Vec3 at_height(Vec2 plan_point, double y) {
    return {plan_point.x, y, -plan_point.y};
}

/// The point of the plan below or above a point.
inline Vec2 in_plan(const Vec3& point) {
    return {point.x, -point.z};
}

/// Where a point (u, y, w) of a face lies: u along it from its middle, y up, w out of it.
Vec3 face_point(Face face, const Cabinet& cabinet, const Vec3& local);

/// The face's outward unit normal.
Vec3 face_normal(Face face, const Cabinet& cabinet);

/// Whether two elements stand on one face at the same centre, up to a billionth of the cabinet's size.
bool share_centre(const Cabinet& cabinet, const Element& a, const Element& b);

/// The first `CoaxialTweeter` at the centre of a coaxial driver.
std::optional<std::size_t> coaxial_tweeter_of(const Cabinet& cabinet, std::size_t driver);

/// Where the element's centre lies.
Vec3 element_centre(const Cabinet& cabinet, const Element& element);

} // namespace korvel::mesh
