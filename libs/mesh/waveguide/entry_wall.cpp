#include "mesh/waveguide/entry_wall.h"

#include "base/contract.h"

#include "mesh/geometry/angles.h"
#include "mesh/geometry/arc_length.h"
#include "mesh/geometry/numbers.h"
#include "mesh/surface/triangulation.h"
#include "mesh/waveguide/wall_chart.h"
#include "mesh/waveguide/wall_ring.h"

#include <algorithm>
#include <optional>

namespace korvel::mesh {
namespace {

constexpr std::size_t size_samples = 32;

/// A quarter ring at a depth, with the chart angle of each of its vertices.
struct QuarterRing {
    Ring ring;
    std::vector<double> chart_angles;
};

QuarterRing quarter_ring(std::vector<Vec3>& vertices, const WaveguideProfile& profile, double z, double edge) {
    Ring ring = quarter_wall_ring(vertices, profile, z, edge, {});
    std::vector<double> angles = even_steps(0.0, quarter_turn, ring.segments());
    return {std::move(ring), std::move(angles)};
}

/// Builds the chart's triangulation and remembers which of its vertices already stand for a mesh vertex.
class ChartMesher {
public:
    ChartMesher(const WallChart& chart, double edge) : chart_(chart), edge_(edge) {}

    /// The wanted edge in chart units at chart length s.
    double size_at(double s) const {
        const double u = interpolate(chart_.lengths, chart_.parameters, s);
        return edge_ / (interpolate(chart_.parameters, chart_.quarter_lengths, u) / quarter_turn);
    }

    Result<std::vector<std::size_t>> insert(std::span<const Vec2> points) {
        auto handles = triangulation_.insert(points);
        if (!handles)
            return fail("an entry's point: {}", handles.error());
        mesh_index_.resize(triangulation_.points().size());
        return handles;
    }

    void map(std::size_t handle, std::size_t vertex) { mesh_index_[handle] = vertex; }

    void constrain(std::size_t from, std::size_t to) {
        if (from != to)
            require(triangulation_.constrain(from, to), "entries that fit the walls");
    }

    Triangulation& triangulation() { return triangulation_; }
    std::optional<std::size_t> mesh_index(std::size_t handle) const {
        return handle < mesh_index_.size() ? mesh_index_[handle] : std::nullopt;
    }

private:
    const WallChart& chart_;
    double edge_;
    Triangulation triangulation_;
    std::vector<std::optional<std::size_t>> mesh_index_;
};

/// The points along a plane of symmetry, from the throat to the mouth, with the cut edges of the entries on it.
Polygon side_points(const WallChart& chart, const ChartMesher& mesher, const std::vector<ChartOutline>& outlines,
                    double chart_angle, double fraction, double edge) {
    const std::vector<double> along = fraction_line_lengths(chart, fraction, chart.parameters.front());
    const std::size_t steps = steps_along(along.back(), edge);
    struct Cut {
        double low, high, margin;
    };
    std::vector<Cut> cuts;
    Polygon on_plane;
    for (const ChartOutline& outline : outlines)
        for (const Polygon& polygon : outline.polygons) {
            std::optional<Cut> cut;
            for (const Vec2 point : polygon) {
                if (point.x != chart_angle)
                    continue;
                on_plane.push_back(point);
                cut = cut ? Cut{std::min(cut->low, point.y), std::max(cut->high, point.y), 0.0}
                          : Cut{point.y, point.y, 0.0};
            }
            if (cut) {
                cut->margin = mesher.size_at(cut->low) / 2.0;
                cuts.push_back(*cut);
            }
        }
    Polygon points;
    for (std::size_t i = 0; i <= steps; ++i) {
        double s = chart.largest_length();
        if (i == 0)
            s = 0.0;
        else if (i < steps)
            s = interpolate(chart.parameters, chart.lengths,
                            interpolate(along, chart.parameters,
                                        static_cast<double>(i) * along.back() / static_cast<double>(steps)));
        if (std::ranges::none_of(cuts, [&](const Cut& c) { return s >= c.low - c.margin && s <= c.high + c.margin; }))
            points.push_back({chart_angle, s});
    }
    points.insert(points.end(), on_plane.begin(), on_plane.end());
    std::ranges::stable_sort(points, [](Vec2 a, Vec2 b) { return std::strong_order(a.y, b.y) < 0; });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

} // namespace

Result<WallRings> mesh_walls_with_entries(const Waveguide& waveguide, const WaveguideSizes& sizes,
                                          WaveguidePiece& piece) {
    const double depth = waveguide_depth(waveguide), edge = sizes.wall;
    const auto chart = wall_chart(waveguide.profile, depth);
    const double top = chart->largest_length();
    Surface<PieceSurface>& surface = piece.surface;
    QuarterRing throat = quarter_ring(surface.vertices, waveguide.profile, 0.0, edge);
    QuarterRing mouth = quarter_ring(surface.vertices, waveguide.profile, depth, edge);

    const auto outlines = place_entry_outlines(*chart, waveguide.entries,
                                               [&](const WallEntry& entry) { return entry.meshing_length(edge); });
    if (!outlines)
        return fail(outlines.error());

    ChartMesher mesher(*chart, edge);
    for (const auto* ring : {&throat, &mouth}) {
        Polygon points;
        for (const double t : ring->chart_angles)
            points.push_back({t, ring == &throat ? 0.0 : top});
        const auto handles = mesher.insert(points);
        if (!handles)
            return fail(handles.error());
        for (std::size_t k = 0; k < handles->size(); ++k)
            mesher.map((*handles)[k], ring->ring.vertices[k]);
        for (std::size_t k = 1; k < handles->size(); ++k)
            mesher.constrain((*handles)[k - 1], (*handles)[k]);
    }
    for (const auto& [chart_angle, fraction] : {std::pair{0.0, 0.0}, {quarter_turn, 1.0}}) {
        const auto handles = mesher.insert(side_points(*chart, mesher, *outlines, chart_angle, fraction, edge));
        if (!handles)
            return fail(handles.error());
        for (std::size_t k = 1; k < handles->size(); ++k)
            mesher.constrain((*handles)[k - 1], (*handles)[k]);
    }
    std::vector<Polygon> polygons;
    std::vector<std::size_t> owners;
    for (const ChartOutline& outline : *outlines)
        for (const Polygon& polygon : outline.polygons) {
            polygons.push_back(polygon);
            owners.push_back(outline.entry);
            const auto handles = mesher.insert(polygon);
            if (!handles)
                return fail(handles.error());
            for (std::size_t k = 0; k < polygon.size(); ++k) {
                const Vec2 p = polygon[k], q = point_after(polygon, k);
                if (!(p.x == q.x && (p.x == 0.0 || p.x == quarter_turn)))
                    mesher.constrain((*handles)[k], (*handles)[(k + 1) % handles->size()]);
            }
        }

    const auto size_at = [&](Vec2 point) { return mesher.size_at(point.y); };
    std::vector<Vec2> seeds;
    for (const Vec2 seed : quadtree_seeds({{0.0, 0.0}, {quarter_turn, top}}, std::max(quarter_turn, top), size_at)) {
        const double margin = size_at(seed) / 2.0;
        if (margin < seed.x && seed.x < quarter_turn - margin && margin < seed.y && seed.y < top - margin &&
            keeps_clear_of(polygons, seed, margin))
            seeds.push_back(seed);
    }
    if (const auto seeded = mesher.insert(seeds); !seeded)
        return fail(seeded.error());

    double smallest = infinity, largest = 0.0;
    for (const double s : even_steps(0.0, top, size_samples)) {
        smallest = min_of(smallest, mesher.size_at(s));
        largest = max_of(largest, mesher.size_at(s));
    }
    // The insides of the entries are refined like the wall.
    const auto triangles =
        mesher.triangulation().refine({0.01 * smallest * smallest, 0.5 * largest * largest}, [&](Vec2 p) {
            return p.x > 0.0 && p.x < quarter_turn && p.y > 0.0 && p.y < top;
        });
    if (!triangles)
        return fail("the walls' mesh around the entries could not be refined: too many points");

    const std::vector<Vec2>& points = mesher.triangulation().points();
    std::vector<std::size_t> vertex_of;
    for (std::size_t handle = 0; handle < points.size(); ++handle) {
        if (const auto known = mesher.mesh_index(handle)) {
            vertex_of.push_back(*known);
            continue;
        }
        const Vec2 p = points[handle];
        const double fraction = p.x == 0.0 ? 0.0 : p.x == quarter_turn ? 1.0 : std::clamp(p.x / quarter_turn, 0.0, 1.0);
        vertex_of.push_back(
            surface.add_vertex(wall_point(*chart, interpolate(chart->lengths, chart->parameters, p.y), fraction)));
    }
    for (const auto [a, b, c] : *triangles) {
        const Vec2 centroid = (points[a] + points[b] + points[c]) / 3.0;
        const auto owner = std::ranges::find_if(polygons, [&](const Polygon& p) { return contains(p, centroid); });
        surface.add_triangle({vertex_of[a], vertex_of[c], vertex_of[b]},
                             owner == polygons.end()
                                 ? PieceSurface::Wall
                                 : PieceSurface::entry(owners[static_cast<std::size_t>(owner - polygons.begin())]));
    }
    return WallRings{std::move(throat.ring), std::move(mouth.ring)};
}

} // namespace korvel::mesh
