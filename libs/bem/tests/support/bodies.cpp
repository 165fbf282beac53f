#include "bem/tests/support/bodies.h"

#include "bem/lu.h"

#include <map>

namespace korvel::bem {
namespace {

/// Builds a mesh from loose triangles, welding the corners that coincide.
class Welder {
public:
    void add(const Corners& corners) {
        mesh.triangles.push_back({vertex(corners[0]), vertex(corners[1]), vertex(corners[2])});
    }

    /// Cuts a face of a convex body around the origin into `divisions` squared triangles, each moved by `place`.
    void add_divided(Corners face, std::size_t divisions, auto place) {
        if (dot(area_vector(face), face[0]) < 0.0)
            std::swap(face[1], face[2]);
        const auto steps = static_cast<double>(divisions);
        const auto at = [&](double i, double j) {
            return place(blend(face, std::array{steps - i - j, i, j}) * (1.0 / steps));
        };
        for (double i = 0; i < steps; ++i) {
            for (double j = 0; i + j < steps; ++j) {
                add({at(i, j), at(i + 1, j), at(i, j + 1)});
                if (i + j + 1 < steps)
                    add({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        }
    }

    /// Adds a triangle of a convex body around the origin, turned to face outward.
    void add_outward(Corners corners) {
        if (dot(area_vector(corners), corners[0] + corners[1] + corners[2]) < 0.0)
            std::swap(corners[1], corners[2]);
        add(corners);
    }

    std::size_t vertex(const Vec3& point) {
        const std::array key{std::llround(point.x * 1e8), std::llround(point.y * 1e8), std::llround(point.z * 1e8)};
        const auto [entry, is_new] = indices_.try_emplace(key, mesh.vertices.size());
        if (is_new)
            mesh.vertices.push_back(point);
        return entry->second;
    }

    Mesh mesh;

private:
    std::map<std::array<long long, 3>, std::size_t> indices_;
};

Vec3 with_axes_turned(Vec3 point, int turns) {
    return turns == 0 ? point : with_axes_turned({point.y, point.z, point.x}, turns - 1);
}

Vec3 mirrored(const Vec3& point) {
    return {point.x, -point.y, point.z};
}

} // namespace

double wavenumber(double freq_hz) {
    return 2.0 * std::numbers::pi * freq_hz / sound_speed_m_s;
}

Mesh sphere(double radius_m, Solid solid, std::size_t divisions) {
    std::vector<Vec3> tips;
    for (const int turns : {0, 1, 2})
        for (const double side : {-1.0, 1.0})
            for (const double other : solid == Solid::Octahedron ? std::vector{0.0} : std::vector{-1.0, 1.0})
                tips.push_back(with_axes_turned({0.0, side, other * std::numbers::phi}, turns));
    const double edge = solid == Solid::Octahedron ? std::numbers::sqrt2 : 2.0;

    Welder welder;
    for (std::size_t a = 0; a < tips.size(); ++a)
        for (std::size_t b = 0; b < a; ++b)
            for (std::size_t c = 0; c < b; ++c)
                if (const Corners face{tips[a], tips[b], tips[c]}; diameter(face) < 1.01 * edge)
                    welder.add_divided(face, divisions, [&](Vec3 point) { return point * (radius_m / length(point)); });
    return welder.mesh;
}

Mesh box(const Vec3& size_m, std::size_t divisions) {
    Welder welder;
    for (const int turns : {0, 1, 2}) {
        const auto place = [&](Vec3 point) { return Vec3{point.x * size_m.x, point.y * size_m.y, point.z * size_m.z}; };
        for (const double side : {-0.5, 0.5}) {
            const auto corner = [&](double y, double z) { return with_axes_turned({side, y, z}, turns); };
            for (const double half : {-0.5, 0.5})
                welder.add_divided({corner(-0.5, -0.5), corner(half, -half), corner(0.5, 0.5)}, divisions, place);
        }
    }
    return welder.mesh;
}

Mesh cabinet(const Vec3& size_m, double cell_m) {
    const std::array sizes{size_m.x, size_m.y, size_m.z};
    std::array<double, 3> cells{};
    for (std::size_t axis = 0; axis < 3; ++axis)
        cells[axis] = std::max(1.0, std::round(sizes[axis] / cell_m));

    Welder welder;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::size_t across = (axis + 1) % 3, along = (axis + 2) % 3;
        for (const double side : {-0.5, 0.5}) {
            const auto at = [&](double i, double j) {
                std::array<double, 3> point{};
                point[axis] = side * sizes[axis];
                point[across] = (i / cells[across] - 0.5) * sizes[across];
                point[along] = (j / cells[along] - 0.5) * sizes[along];
                return Vec3{point[0], point[1], point[2]};
            };
            for (double i = 0; i < cells[across]; ++i) {
                for (double j = 0; j < cells[along]; ++j) {
                    welder.add_outward({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
                    welder.add_outward({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
                }
            }
        }
    }
    return welder.mesh;
}

MirroredBody mirror_upper_half(const Mesh& whole) {
    Welder welder;
    for (std::size_t triangle = 0; triangle < whole.triangles.size(); ++triangle)
        if (whole.triangle_centroid(triangle).y > 0.0)
            welder.add(whole.triangle_corners(triangle));

    const Mesh part = welder.mesh;
    for (std::size_t triangle = 0; triangle < part.triangles.size(); ++triangle) {
        const Corners corners = part.triangle_corners(triangle);
        welder.add({mirrored(corners[0]), mirrored(corners[2]), mirrored(corners[1])});
    }
    std::vector<std::size_t> vertex_map;
    for (const Vec3& vertex : welder.mesh.vertices)
        vertex_map.push_back(welder.vertex(vertex.y < 0.0 ? mirrored(vertex) : vertex));
    return {welder.mesh, fold_mesh(welder.mesh, part.triangles.size(), vertex_map).value()};
}

Matrix<c64> pulsation(std::size_t triangle_count, double k) {
    Matrix<c64> sources(triangle_count, 1);
    std::ranges::fill(sources.values(), c64(0.0, -k * sound_speed_m_s * air_density_kg_m3));
    return sources;
}

Matrix<c64> uneven_sources(std::size_t triangle_count, std::size_t source_count) {
    Matrix<c64> sources(triangle_count, source_count);
    for (double index = 0.0; c64 & value : sources.values())
        value = std::polar(std::max(0.0, std::cos(0.11 * index)), 0.03 * index), ++index;
    return sources;
}

Matrix<c64> solve(const SystemPlan& plan, const Matrix<c64>& sources, double k) {
    BurtonMillerSystem system = assemble_system(plan, sources, k).value();
    return solve_system(std::move(system.matrix), std::move(system.right_sides)).value();
}

double relative_error(const Matrix<c64>& actual, const Matrix<c64>& expected) {
    require(actual.rows() == expected.rows() && actual.columns() == expected.columns(), "matrices of one shape");
    double difference = 0.0, size = 0.0;
    for (std::size_t index = 0; index < expected.values().size(); ++index) {
        difference += std::norm(actual.values()[index] - expected.values()[index]);
        size += std::norm(expected.values()[index]);
    }
    return std::sqrt(difference / size);
}

} // namespace korvel::bem
