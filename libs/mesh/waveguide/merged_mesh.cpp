#include "mesh/waveguide/merged_mesh.h"

#include "mesh/elements/mirror.h"
#include "mesh/geometry/numbers.h"
#include "mesh/surface/flat_region.h"
#include "mesh/waveguide/merged_outline.h"
#include "mesh/waveguide/stations.h"

#include <algorithm>

namespace korvel::mesh {
namespace {

constexpr std::array<std::string_view, 2> words{"first", "second"};

double lifted_depth(const MergedPair& pair, Vec2 point) {
    return std::max(merged_depth(pair, point), 0.0);
}

/// The edge in the face's plane that keeps about `edge` along the cover, and gets the blend enough triangles.
double merged_cover_edge(const MergedPair& pair, Vec2 point, double edge) {
    const double delta = edge / 20.0;
    const auto slope = [&](auto depth_at) {
        return Vec2{(depth_at(point + Vec2{delta, 0}) - depth_at(point - Vec2{delta, 0})) / (2 * delta),
                    (depth_at(point + Vec2{0, delta}) - depth_at(point - Vec2{0, delta})) / (2 * delta)};
    };
    const Vec2 s = slope([&](Vec2 p) {
        const double a = wall_depth_at(pair.first, p, 1e-9), b = wall_depth_at(pair.second, p, 1e-9);
        double m = std::isnan(b) ? a : std::max(a, b);
        if (const double t = pair.transition, gap = std::abs(a - b); t > 0.0 && gap < t)
            m += (t - gap) * (t - gap) / (4.0 * t);
        return std::max(m, 0.0);
    });
    double size = edge / std::sqrt(1.0 + dot(s, s));
    const double t = pair.transition;
    if (t > 0.0 && std::abs(wall_depth_at(pair.first, point, 1e-9) - wall_depth_at(pair.second, point, 1e-9)) < t) {
        const Vec2 g =
            slope([&](Vec2 p) { return wall_depth_at(pair.first, p, 1e-9) - wall_depth_at(pair.second, p, 1e-9); });
        size = min_of(size, (t / 4.0) / std::max(length(g), 1e-9));
    }
    return std::clamp(size, edge / 8.0, edge);
}

/// The loop that the open edges of the triangles from `first_triangle` on form, from its smallest vertex.
Result<VertexLoop> throat_ring(const MergedPiece& piece, std::size_t first_triangle) {
    const std::span<const Triangle> part(piece.triangles.begin() + static_cast<std::ptrdiff_t>(first_triangle),
                                         piece.triangles.end());
    auto loop = open_edge_loop(part);
    if (!loop)
        return fail(is_closed(part) ? "a throat's part without its ring" : "a throat's ring is not one loop");
    return std::move(*loop);
}

} // namespace

Result<MergedPiece> mesh_merged_waveguides(const MergedPair& pair, double edge) {
    if (Status valid = check_merged_pair(pair); !valid)
        return fail(valid.error());
    if (!is_positive(edge))
        return fail("the mesh's edge must be positive");
    const auto merged = merged_outline_and_crest(pair, edge);
    if (!merged)
        return fail(merged.error());

    MergedPiece piece;
    std::array<VertexLoop, 2> throats;
    for (std::size_t g = 0; g < 2; ++g) {
        const PlacedWaveguide& own = pair[g];
        const PlacedWaveguide& other = pair[1 - g];
        const double depth = waveguide_depth(*own.waveguide), t = pair.transition;
        const std::vector<double> stations = wall_stations(*own.waveguide, edge);
        const double steep = steep_depth(own);
        const double reach = ring_clearance(own, other, 256, steep) - std::max(t - (depth - steep), 0.0);
        const double margin = std::isnan(reach) ? edge / 2.0 : std::min(edge / 2.0, reach / 2.0);
        std::optional<std::size_t> last;
        for (std::size_t k = 0; k < stations.size(); ++k) {
            const double z = stations[k];
            if (!(ring_clearance(own, other, 128, z) - std::max(t - (depth - z), 0.0) >= margin))
                break;
            last = k;
        }
        if (!last || stations[*last] < steep - 1e-12)
            return fail("the {} one's mouth comes too near the {} one's throat", words[1 - g], words[g]);

        const WaveguidePiece part = unfold_piece(mesh_waveguide_half(*own.waveguide, {edge, edge}, *last));
        const std::size_t base = piece.vertices.size(), first_triangle = piece.triangles.size();
        for (const Vec3& v : part.surface.vertices)
            piece.add_vertex({v.x + own.centre.x, v.y + own.centre.y, v.z - part.depth});
        for (std::size_t i = 0; i < part.surface.triangles.size(); ++i) {
            const auto [a, b, c] = part.surface.triangles[i];
            piece.add_triangle({a + base, b + base, c + base}, {g, part.surface.tags[i]});
        }
        auto ring = throat_ring(piece, first_triangle);
        if (!ring)
            return fail(ring.error());
        throats[g] = std::move(*ring);
    }

    const std::size_t outline_base = piece.vertices.size();
    for (const Vec2 point : merged->outline)
        piece.add_vertex({point.x, point.y, 0.0});
    std::vector<std::size_t> crest_vertices;
    for (std::size_t k = 1; k + 1 < merged->crest.size(); ++k) {
        const Vec2 p = merged->crest[k];
        crest_vertices.push_back(piece.add_vertex({p.x, p.y, -lifted_depth(pair, p)}));
    }

    // Side A runs from the crest's start forward to its end, side B from its end forward to its start.
    const std::size_t n = merged->outline.size();
    const auto side = [&](std::size_t from, std::size_t to) {
        std::vector<std::size_t> indices;
        for (std::size_t i = from;; i = (i + 1) % n) {
            indices.push_back(i);
            if (i == to)
                break;
        }
        return indices;
    };
    const std::vector<std::size_t> side_a = side(merged->crest_start, merged->crest_end);
    const std::vector<std::size_t> side_b = side(merged->crest_end, merged->crest_start);
    const auto inner_on_first = [&](const std::vector<std::size_t>& indices) {
        return std::all_of(indices.begin() + 1, indices.end() - 1, [&](std::size_t i) { return i < merged->split; });
    };
    const bool a_is_first = inner_on_first(side_a);
    if (a_is_first ? inner_on_first(side_b) : !inner_on_first(side_b))
        return fail("their crest does not part their rims");

    for (std::size_t g = 0; g < 2; ++g) {
        const bool side_is_a = (g == 0) == a_is_first;
        FlatRegion region;
        const auto add = [&](FaceLoop& loop, std::size_t vertex) {
            loop.push_back({vertex, {piece.vertices[vertex].x, piece.vertices[vertex].y}});
        };
        for (const std::size_t i : side_is_a ? side_a : side_b)
            add(region.outline, outline_base + i);
        if (side_is_a)
            for (auto it = crest_vertices.rbegin(); it != crest_vertices.rend(); ++it)
                add(region.outline, *it);
        else
            for (const std::size_t vertex : crest_vertices)
                add(region.outline, vertex);
        FaceLoop& hole = region.holes.emplace_back();
        for (const std::size_t vertex : throats[g])
            add(hole, vertex);
        const auto triangles = mesh_flat_region(
            region, [&](Vec2 p) { return merged_cover_edge(pair, p, edge); }, {edge, edge / 8.0, true},
            [&](Vec2 p) {
                return Vec3{p.x, p.y, -lifted_depth(pair, p)};
            },
            piece.vertices);
        if (!triangles)
            return fail(triangles.error());
        piece.add_triangles(*triangles, {g, PieceSurface::Wall});
    }

    // Keeps only the vertices some triangle uses, in their order.
    std::vector<std::optional<std::size_t>> renumber(piece.vertices.size());
    for (const Triangle& triangle : piece.triangles)
        for (const std::size_t vertex : triangle)
            renumber[vertex] = 0;
    MergedPiece compact;
    for (std::size_t v = 0; v < piece.vertices.size(); ++v)
        if (renumber[v])
            renumber[v] = compact.add_vertex(piece.vertices[v]);
    for (std::size_t t = 0; t < piece.triangles.size(); ++t) {
        const auto [a, b, c] = piece.triangles[t];
        compact.add_triangle({*renumber[a], *renumber[b], *renumber[c]}, piece.tags[t]);
    }
    return compact;
}

} // namespace korvel::mesh
