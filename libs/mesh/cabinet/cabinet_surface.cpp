#include "mesh/cabinet/cabinet_surface.h"

#include "mesh/cabinet/edge_band.h"
#include "mesh/cabinet/inset_outline.h"
#include "mesh/geometry/arc_length.h"
#include "mesh/geometry/numbers.h"
#include "mesh/surface/flat_region.h"
#include "mesh/surface/rings.h"

namespace korvel::mesh {
namespace {

using RegionKind = TriangleRegion::Kind;

/// The top or the bottom of a cabinet, numbered as in its regions.
enum class End : std::uint8_t { Bottom, Top };

struct RingPoint {
    std::size_t vertex = 0;
    OutlinePoint point;
};

/// The vertices around an outline at one height, piece by piece.
struct PlanRing {
    std::vector<std::vector<RingPoint>> pieces;
    double y = 0.0;

    /// All of them as one loop, from the smallest place on.
    Ring loop() const {
        std::vector<RingPoint> points;
        for (const auto& piece : pieces)
            points.insert(points.end(), piece.begin(), piece.end());
        std::ranges::rotate(points, std::ranges::min_element(points, {}, [](const RingPoint& p) { return p.point.s; }));
        Ring ring;
        for (const auto& [vertex, point] : points) {
            ring.vertices.push_back(vertex);
            ring.places.push_back(point.s);
        }
        return ring;
    }
};

/// The vertices up the wall where two pieces of the plan meet, from the lower ring's to the upper ring's.
using Column = std::vector<std::size_t>;

/// Pieces of the plan shorter than this are left out, but never a flat stretch that holds an element.
double piece_spacing(const Cabinet& cabinet, const Plan& plan, double edge) {
    double spacing = 0.25 * edge;
    for (const Element& element : cabinet.elements)
        if (const PlanPiece* stretch = plan.flat_stretch(element.face))
            spacing = min_of(spacing, stretch->length() / 2.0);
    return spacing;
}

class CabinetMesher {
public:
    CabinetMesher(const Cabinet& cabinet, const Plan& plan, const MeshOptions& options,
                  Surface<TriangleRegion>& surface)
        : cabinet_(cabinet), plan_(plan), options_(options), surface_(surface),
          spacing_(piece_spacing(cabinet, plan, options.edge)) {}

    Status run(const PerSide<std::vector<VertexLoop>>& mouths) {
        const auto outline = inset_outline(plan_, {}, spacing_);
        if (!outline)
            return fail(outline.error());
        const PlanRing lower = plan_ring(*outline, band_depth(cabinet_.bottom_edges));
        const PlanRing upper = plan_ring(*outline, cabinet_.height - band_depth(cabinet_.top_edges));
        if (Status walls = add_walls(*outline, lower, upper, mouths); !walls)
            return walls;

        const auto top = edge_band(upper.loop(), End::Top);
        if (!top)
            return fail(top.error());
        const auto bottom = edge_band(lower.loop(), End::Bottom);
        if (!bottom)
            return fail(bottom.error());
        if (Status cap = add_cap(*top, End::Top); !cap)
            return cap;
        return add_cap(*bottom, End::Bottom);
    }

private:
    double size_at(const Vec3& point) const { return local_edge_at(options_, point); }
    const Vec3& vertex(std::size_t index) const { return surface_.vertices.at(index); }
    double height_at(End end, double depth) const { return end == End::Top ? cabinet_.height - depth : depth; }

    PlanRing plan_ring(const InsetOutline& outline, double y) {
        PlanRing ring{.y = y};
        for (const InsetPiece& piece : outline.pieces) {
            auto& points = ring.pieces.emplace_back();
            for (const OutlinePoint& point : piece.sample_graded([&](Vec2 at) { return size_at(at_height(at, y)); }))
                points.push_back({surface_.add_vertex(at_height(point.position, y)), point});
        }
        return ring;
    }

    Column plan_column(const PlanRing& lower, const PlanRing& upper, std::size_t piece) {
        const RingPoint& foot = lower.pieces[piece].front();
        const double height = upper.y - lower.y;
        const auto point_at = [&](double t) { return at_height(foot.point.position, lower.y + t * height); };
        const auto fractions = graded_fractions(height, [&](double t) { return size_at(point_at(t)); });
        Column column{foot.vertex};
        for (std::size_t k = 1; k + 1 < fractions.size(); ++k)
            column.push_back(surface_.add_vertex(point_at(fractions[k])));
        column.push_back(upper.pieces[piece].front().vertex);
        return column;
    }

    /// Each piece of the plan is unrolled into the plane of the distance along it and the height.
    Status add_walls(const InsetOutline& outline, const PlanRing& lower, const PlanRing& upper,
                     const PerSide<std::vector<VertexLoop>>& mouths) {
        std::vector<Column> columns;
        for (std::size_t k = 0; k < outline.pieces.size(); ++k)
            columns.push_back(plan_column(lower, upper, k));

        for (std::size_t k = 0; k < outline.pieces.size(); ++k) {
            const InsetPiece& piece = outline.pieces[k];
            const auto [kind, index] = piece.source.origin;
            const FlatRegion wall{wall_outline(lower.pieces[k], columns[(k + 1) % columns.size()], upper.pieces[k],
                                               columns[k], piece.length()),
                                  piece.source.is_flat_side() ? wall_holes(piece, mouths[index])
                                                              : std::vector<FaceLoop>()};
            const TriangleRegion region{kind == PieceOrigin::Kind::Side ? RegionKind::SideWall : RegionKind::CornerWall,
                                        static_cast<std::uint8_t>(index)};
            const auto lift = [&](Vec2 point) { return at_height(piece.point_along(point.x), point.y); };
            if (Status filled = fill(wall, lift, region); !filled)
                return filled;
        }
        return {};
    }

    FaceLoop wall_outline(const std::vector<RingPoint>& below, const Column& right, const std::vector<RingPoint>& above,
                          const Column& left, double width) const {
        FaceLoop loop;
        const auto add = [&](std::size_t index, double along) { loop.push_back({index, {along, vertex(index).y}}); };
        for (const RingPoint& point : below)
            add(point.vertex, point.point.along);
        for (const std::size_t index : right)
            add(index, width);
        for (auto point = above.rbegin(); point != above.rend(); ++point)
            add(point->vertex, point->point.along);
        for (std::size_t k = left.size() - 2; k > 0; --k)
            add(left[k], 0.0);
        return loop;
    }

    std::vector<FaceLoop> wall_holes(const InsetPiece& piece, const std::vector<VertexLoop>& mouths) const {
        std::vector<FaceLoop> holes;
        for (const VertexLoop& mouth : mouths) {
            FaceLoop& hole = holes.emplace_back();
            for (const std::size_t index : mouth)
                hole.push_back({index, {piece.locate(in_plan(vertex(index))), vertex(index).y}});
        }
        return holes;
    }

    /// Stacks rings on the wall's last one up to the plane of the cap, and returns the cap's outline.
    Result<Ring> edge_band(Ring ring, End end) {
        const auto& edges = end == End::Top ? cabinet_.top_edges : cabinet_.bottom_edges;
        double finest = infinity;
        for (const std::size_t index : ring.vertices)
            finest = min_of(finest, size_at(vertex(index)));

        const std::vector<double> levels = band_levels(edges, finest);
        for (auto depth = levels.rbegin(); depth != levels.rend(); ++depth) {
            const auto outline = inset_outline(plan_, treatment_insets(edges, *depth), spacing_);
            if (!outline)
                return fail(outline.error());
            Ring next = plan_ring(*outline, height_at(end, *depth)).loop();
            surface_.add_triangles(end == End::Top ? stitch_rings(next, ring) : stitch_rings(ring, next),
                                   {RegionKind::Band, std::to_underlying(end)});
            ring = std::move(next);
        }
        return ring;
    }

    /// The bottom is laid flat mirrored, so that its triangles face down.
    Status add_cap(const Ring& outline, End end) {
        const double z_sign = end == End::Top ? -1.0 : 1.0;
        FlatRegion cap;
        for (const std::size_t index : outline.vertices)
            cap.outline.push_back({index, {vertex(index).x, z_sign * vertex(index).z}});
        const auto lift = [&](Vec2 point) { return Vec3{point.x, height_at(end, 0.0), z_sign * point.y}; };
        return fill(cap, lift, {RegionKind::CapFace, std::to_underlying(end)});
    }

    Status fill(const FlatRegion& flat, FunctionRef<Vec3(Vec2)> lift, TriangleRegion region) {
        const bool graded = options_.is_graded();
        const auto triangles = mesh_flat_region(
            flat, [&](Vec2 point) { return size_at(lift(point)); },
            {graded ? options_.max_edge : options_.edge, options_.edge, graded}, lift, surface_.vertices);
        if (!triangles)
            return fail(triangles.error());
        surface_.add_triangles(*triangles, region);
        return {};
    }

    const Cabinet& cabinet_;
    const Plan& plan_;
    const MeshOptions& options_;
    Surface<TriangleRegion>& surface_;
    double spacing_;
};

} // namespace

Status triangulate_cabinet(const Cabinet& cabinet, const MeshOptions& options,
                           const PerSide<std::vector<VertexLoop>>& mouths, Surface<TriangleRegion>& surface) {
    const auto plan = build_plan(cabinet);
    if (!plan)
        return fail(plan.error());
    return CabinetMesher(cabinet, *plan, options, surface).run(mouths);
}

} // namespace korvel::mesh
