#include "bem/geometry.h"

#include "base/contract.h"
#include "base/format.h"

#include <algorithm>

namespace korvel::bem {
namespace {

TriangleRecord triangle_record(const Mesh& mesh, std::size_t triangle) {
    const Corners p = mesh.triangle_corners(triangle);
    const double jacobian = length(area_vector(p));
    const double scale = 1.0 / jacobian;
    return {.vertices = mesh.triangles[triangle],
            .corners = p,
            .normal = area_vector(p) * scale,
            .jacobian = jacobian,
            .curls = {(p[1] - p[2]) * scale, (p[2] - p[0]) * scale, (p[0] - p[1]) * scale},
            .centroid = centroid(p),
            .diameter = diameter(p)};
}

CornerOrder starting_at(std::size_t corner) {
    return {corner, (corner + 1) % 3, (corner + 2) % 3};
}

CornerOrder starting_at(std::size_t first, std::size_t second) {
    return {first, second, 3 - first - second};
}

} // namespace

std::vector<TriangleRecord> triangle_records(const Mesh& mesh) {
    std::vector<TriangleRecord> records;
    for (std::size_t triangle = 0; triangle < mesh.triangles.size(); ++triangle)
        records.push_back(triangle_record(mesh, triangle));
    return records;
}

Bounds bounds_of(std::span<const Vec3> points) {
    Bounds box{{NAN, NAN, NAN}, {NAN, NAN, NAN}};
    for (const Vec3& point : points) {
        for (const auto axis : {&Vec3::x, &Vec3::y, &Vec3::z}) {
            box.low.*axis = std::fmin(box.low.*axis, point.*axis);
            box.high.*axis = std::fmax(box.high.*axis, point.*axis);
        }
    }
    return box;
}

PairTouch classify_touch(std::size_t x, std::size_t y, const mesh::Triangle& test, const mesh::Triangle& trial) {
    if (x == y)
        return {.kind = TouchKind::Identical};

    std::array<std::size_t, 2> in_test{}, in_trial{};
    std::size_t shared = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            if (test[i] != trial[j])
                continue;
            if (shared == 2)
                contract_broken(sformat("triangles {} and {} have the same three vertices", x, y));
            in_test[shared] = i;
            in_trial[shared++] = j;
        }
    }
    if (shared == 2)
        return {starting_at(in_test[0], in_test[1]), TouchKind::CommonEdge, starting_at(in_trial[0], in_trial[1])};
    if (shared == 1)
        return {starting_at(in_test[0]), TouchKind::CommonVertex, starting_at(in_trial[0])};
    return {};
}

Grouping triangles_by_vertex(const Mesh& mesh) {
    Grouping around = group_by(3 * mesh.triangles.size(), mesh.vertices.size(),
                               [&](std::size_t corner) { return mesh.triangles[corner / 3][corner % 3]; });
    for (std::size_t& corner : around.members)
        corner /= 3;
    return around;
}

Grouping touching_lists(const Mesh& mesh, std::size_t test_count) {
    const Grouping around = triangles_by_vertex(mesh);
    Grouping lists;
    for (const mesh::Triangle& triangle : std::span(mesh.triangles).first(test_count)) {
        std::vector<std::size_t> touching;
        for (const std::size_t vertex : triangle)
            touching.insert(touching.end(), around[vertex].begin(), around[vertex].end());
        std::ranges::sort(touching);
        lists.append({touching.begin(), std::unique(touching.begin(), touching.end())});
    }
    return lists;
}

} // namespace korvel::bem
