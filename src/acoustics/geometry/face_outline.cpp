#include "acoustics/geometry/face_outline.h"

#include "base/overloaded.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

using project::BaffleEdgeTreatment;
using project::ChamferEdge;
using project::EnclosureFace;
using project::Parallelepiped;
using project::RoundEdge;

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

using CornerPair = std::pair<int, int>;

/// The edges of each face, as corner indices of `box_corner`.
std::array<CornerPair, 4> face_edges(EnclosureFace face) {
    switch (face) {
    case EnclosureFace::Front: return {{{4, 5}, {4, 6}, {5, 7}, {6, 7}}};
    case EnclosureFace::Back: return {{{0, 1}, {0, 2}, {1, 3}, {2, 3}}};
    case EnclosureFace::Left: return {{{0, 4}, {0, 2}, {4, 6}, {2, 6}}};
    case EnclosureFace::Right: return {{{1, 5}, {1, 3}, {5, 7}, {3, 7}}};
    case EnclosureFace::Top: return {{{2, 3}, {2, 6}, {3, 7}, {6, 7}}};
    case EnclosureFace::Bottom: return {{{0, 1}, {0, 4}, {1, 5}, {4, 5}}};
    }
    return {};
}

/// Into the front face from each of its edges, in the order of `face_edges`: bottom, left, right, top.
constexpr std::array<Vec3, 4> front_inward{{{0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, -1, 0}}};

Vec3 unit(const Vec3& v) {
    const double norm = length(v);
    return norm > 0.0 ? v * (1.0 / norm) : Vec3{};
}

/// How far a front corner of a section is cut back: along the front face and along the side.
struct Cut {
    double front_mm = 0.0;
    double side_mm = 0.0;
    bool round = false;
};

Cut corner_cut(const BaffleEdgeTreatment& edge) {
    return std::visit(Overloaded{
                          [](const project::SharpEdge&) { return Cut{}; },
                          [](const ChamferEdge& chamfer) {
                              const double a = radians(chamfer.angle_deg);
                              return Cut{chamfer.depth_mm * std::cos(a), chamfer.depth_mm * std::sin(a)};
                          },
                          [](const RoundEdge& round) {
                              return Cut{round.radius_mm, round.radius_mm, true};
                          },
                      },
                      edge);
}

/// Appends a front corner of a section, met coming from `previous` and left toward `next`.
void add_corner(std::vector<Vec3>& outline, const Vec3& corner, const Vec3& previous, const Vec3& next,
                double toward_previous_mm, double toward_next_mm, bool round) {
    // A cut never reaches past the middle of the sides it shortens, so that the outline stays convex.
    const double back = std::clamp(toward_previous_mm, 0.0, 0.499 * length(previous - corner));
    const double ahead = std::clamp(toward_next_mm, 0.0, 0.499 * length(next - corner));
    const Vec3 from = unit(previous - corner);
    const Vec3 to = unit(next - corner);
    if (back <= 0.0 || ahead <= 0.0) {
        outline.push_back(corner);
        return;
    }
    if (!round) {
        outline.push_back(corner + from * back);
        outline.push_back(corner + to * ahead);
        return;
    }
    constexpr int arc_steps = 8;
    for (int k = 0; k <= arc_steps; ++k) {
        const double t = 0.5 * std::numbers::pi * k / arc_steps;
        outline.push_back(corner + from * (back * (1.0 - std::sin(t))) + to * (ahead * (1.0 - std::cos(t))));
    }
}

std::vector<Vec3> box_section(const Parallelepiped& box, const BaffleEdgeTreatment& edge, Plane plane) {
    if (box.width_mm <= 0.0 || box.height_mm <= 0.0 || box.depth_mm <= 0.0)
        return {};
    const auto between = [&](int a, int b) { return (box_corner(box, a) + box_corner(box, b)) * 0.5; };
    // Back, back, front, front: at mid height from left to right, at mid width from bottom to top.
    const bool horizontal = plane == Plane::Horizontal;
    const Vec3 back_first = horizontal ? between(0, 2) : between(0, 1);
    const Vec3 back_second = horizontal ? between(1, 3) : between(2, 3);
    const Vec3 front_second = horizontal ? between(5, 7) : between(6, 7);
    const Vec3 front_first = horizontal ? between(4, 6) : between(4, 5);
    const Cut cut = corner_cut(edge);

    std::vector<Vec3> outline{back_first, back_second};
    add_corner(outline, front_second, back_second, front_first, cut.side_mm, cut.front_mm, cut.round);
    add_corner(outline, front_first, front_second, back_first, cut.front_mm, cut.side_mm, cut.round);
    return outline;
}

std::vector<Vec3> sphere_section(double radius_mm, Plane plane) {
    if (radius_mm <= 0.0)
        return {};
    constexpr int steps = 64;
    std::vector<Vec3> outline;
    for (int k = 0; k < steps; ++k) {
        const double a = 2.0 * std::numbers::pi * k / steps;
        const double across = radius_mm * std::cos(a);
        outline.push_back(plane == Plane::Horizontal ? Vec3{across, 0.0, radius_mm * std::sin(a)}
                                                     : Vec3{0.0, across, radius_mm * std::sin(a)});
    }
    return outline;
}

/// The convex hull of the corners seen along the plane's normal (Andrew's monotone chain).
std::vector<Vec3> hexahedron_section(const project::HexahedronParams& hexahedron, Plane plane) {
    std::vector<Vec3> points;
    for (const project::Triple& vertex : hexahedron.vertices_mm)
        points.push_back(plane == Plane::Horizontal ? Vec3{vertex[0], 0.0, vertex[2]}
                                                    : Vec3{0.0, vertex[1], vertex[2]});
    const auto across = [&](const Vec3& p) { return plane == Plane::Horizontal ? p.x : p.y; };
    std::ranges::sort(points, [&](const Vec3& a, const Vec3& b) {
        return across(a) < across(b) || (across(a) == across(b) && a.z < b.z);
    });
    const auto turn = [&](const Vec3& o, const Vec3& a, const Vec3& b) {
        return (across(a) - across(o)) * (b.z - o.z) - (a.z - o.z) * (across(b) - across(o));
    };
    std::vector<Vec3> hull;
    for (int pass = 0; pass < 2; ++pass) {
        const std::size_t start = hull.size();
        for (const Vec3& p : points) {
            while (hull.size() >= start + 2 && turn(hull[hull.size() - 2], hull.back(), p) <= 0.0)
                hull.pop_back();
            hull.push_back(p);
        }
        hull.pop_back();
        std::ranges::reverse(points);
    }
    return hull.size() >= 3 ? hull : std::vector<Vec3>{};
}

} // namespace

std::optional<std::vector<Segment>> enclosure_face_outline(const project::EnclosureGeometry& shape, EnclosureFace face,
                                                           const BaffleEdgeTreatment& edge) {
    const auto* box = std::get_if<Parallelepiped>(&shape);
    if (!box)
        return std::nullopt;
    const std::array<CornerPair, 4> edges = face_edges(face);
    std::vector<Segment> outline;
    const auto sharp = [&](const CornerPair& pair) {
        return Segment{box_corner(*box, pair.first), box_corner(*box, pair.second)};
    };
    const auto moved = [](const Segment& segment, const Vec3& by) {
        return Segment{segment.first + by, segment.second + by};
    };
    const double tilt = radians(box->baffle_tilt_deg.value_or(0.0));
    const Vec3 behind_front{0.0, -std::sin(tilt), -std::cos(tilt)};
    const Cut cut = face == EnclosureFace::Front ? corner_cut(edge) : Cut{};
    const bool treated = face == EnclosureFace::Front && !std::holds_alternative<project::SharpEdge>(edge);
    for (std::size_t k = 0; k < edges.size(); ++k) {
        const Segment plain = sharp(edges[k]);
        if (!treated) {
            outline.push_back(plain);
        } else if (cut.round) {
            outline.push_back(plain);
            outline.push_back(moved(plain, front_inward[k] * cut.front_mm + behind_front * cut.side_mm));
        } else {
            outline.push_back(moved(plain, front_inward[k] * cut.front_mm));
            outline.push_back(moved(plain, behind_front * cut.side_mm));
        }
    }
    return outline;
}

std::vector<Vec3> enclosure_section_outline(const project::EnclosureGeometry& shape, const BaffleEdgeTreatment& edge,
                                            Plane plane) {
    return std::visit(
        Overloaded{
            [&](const Parallelepiped& box) { return box_section(box, edge, plane); },
            [&](const project::Sphere& sphere) { return sphere_section(sphere.radius_mm, plane); },
            [&](const project::HexahedronParams& hexahedron) { return hexahedron_section(hexahedron, plane); },
        },
        shape);
}

} // namespace korvel::acoustics
