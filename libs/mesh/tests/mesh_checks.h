#pragma once

#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"
#include "mesh/mesher.h"

#include <gtest/gtest.h>

#include <set>

namespace korvel::mesh {

inline constexpr double box_volume = 0.3 * 0.5 * 0.25;

/// The box of most tests.
inline Cabinet box(std::vector<Element> elements = {}) {
    return Cabinet::plain_box(std::move(elements), 0.3, 0.5, 0.25);
}

/// Meshes a cabinet and checks that the result is one closed surface without handles or empty triangles.
inline Mesh sound_mesh(const Cabinet& cabinet, double edge = 0.02, double max_edge = 0.05) {
    const auto mesh = mesh_cabinet(cabinet, mesh_options(cabinet, edge, 0.3, max_edge));
    if (!mesh) {
        ADD_FAILURE() << mesh.error();
        return {};
    }
    std::set<std::pair<std::size_t, std::size_t>> edges;
    std::size_t empty = 0, unpaired = 0;
    for (std::size_t t = 0; t < mesh->triangles.size(); ++t) {
        const auto [a, b, c] = mesh->triangles[t];
        edges.insert({{a, b}, {b, c}, {c, a}});
        empty += !(mesh->triangle_area(t) > 1e-11);
    }
    for (const auto& [from, to] : edges)
        unpaired += !edges.contains({to, from});
    EXPECT_EQ(empty, 0u);
    EXPECT_EQ(unpaired, 0u);
    EXPECT_EQ(edges.size(), 3 * mesh->triangles.size());
    EXPECT_EQ(mesh->vertices.size() + mesh->triangles.size() - edges.size() / 2, 2u);
    EXPECT_EQ(mesh->parts.size(), mesh->triangles.size());
    EXPECT_EQ(mesh->regions.size(), mesh->triangles.size());
    return *mesh;
}

/// By the divergence theorem.
inline double volume(const Mesh& mesh) {
    double sum = 0.0;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
        sum += dot(mesh.triangle_centroid(t), mesh.triangle_area_vector(t)) / 6.0;
    return sum;
}

/// Of one part, or of the whole mesh.
inline double area(const Mesh& mesh, std::optional<TrianglePart> part = {}) {
    double sum = 0.0;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
        sum += !part || mesh.parts[t] == part ? mesh.triangle_area(t) : 0.0;
    return sum;
}

/// A change that spoils a valid input, and the message it must give.
template <class Input>
struct Refusal {
    void (*spoil)(Input&);
    std::string_view message;
};

template <class Input, class Check>
void expect_refusals(const Input& valid, Check check, std::initializer_list<Refusal<Input>> refusals) {
    const auto message_of = [&](const Input& input) {
        const auto result = check(input);
        return result ? std::string() : result.error();
    };
    EXPECT_EQ(message_of(valid), "");
    for (const auto& [spoil, message] : refusals) {
        Input input = valid;
        spoil(input);
        EXPECT_EQ(message_of(input), message);
    }
}

} // namespace korvel::mesh
