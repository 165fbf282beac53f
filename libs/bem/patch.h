#pragma once

#include "bem/geometry.h"

namespace korvel::bem {

/// A triangle, or one that was cut out of it.
struct Patch {
    /// Where the corners lie in the whole triangle: the values of its hat functions 0, 1 and 2 as x, y and z.
    std::array<Vec3, 3> bary;
    Corners corners;
    /// Twice the area.
    double jacobian;

    /// The whole triangle, with its corners in the given order.
    static Patch whole(const TriangleRecord& triangle, const CornerOrder& order = {0, 1, 2}) {
        constexpr std::array<Vec3, 3> units = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        const auto [a, b, c] = order;
        return {{units[a], units[b], units[c]},
                {triangle.corners[a], triangle.corners[b], triangle.corners[c]},
                triangle.jacobian};
    }

    /// The four patches between the corners and the middles of the edges.
    std::array<Patch, 4> quarters() const {
        const auto split = [](const Corners& p) {
            const Vec3 m01 = (p[0] + p[1]) * 0.5, m12 = (p[1] + p[2]) * 0.5, m20 = (p[2] + p[0]) * 0.5;
            return std::array<Corners, 4>{{{p[0], m01, m20}, {p[1], m12, m01}, {p[2], m20, m12}, {m01, m12, m20}}};
        };
        const auto in_triangle = split(bary), in_space = split(corners);
        std::array<Patch, 4> children;
        for (std::size_t child = 0; child < children.size(); ++child)
            children[child] = {in_triangle[child], in_space[child], jacobian / 4.0};
        return children;
    }

    /// Turns three integrals against the patch's own hat functions into those against the whole triangle's.
    template <class Value>
    std::array<Value, 3> in_triangle_hats(const Value& first, const Value& second, const Value& third) const {
        const auto along = [&](double Vec3::*hat) {
            return first * (bary[0].*hat) + second * (bary[1].*hat) + third * (bary[2].*hat);
        };
        return {along(&Vec3::x), along(&Vec3::y), along(&Vec3::z)};
    }
};

} // namespace korvel::bem
