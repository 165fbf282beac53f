#include "mesh/elements/element_piece.h"

#include "base/contract.h"
#include "mesh/elements/mirror.h"
#include "mesh/elements/sector_piece.h"
#include "mesh/geometry/angles.h"
#include "mesh/geometry/arc_length.h"
#include "mesh/geometry/numbers.h"
#include "mesh/surface/rings.h"
#include "mesh/surface/triangulation.h"

namespace korvel::mesh {
namespace {

constexpr std::size_t min_ring_vertices = 6;
constexpr std::size_t dome_profile_steps = 64;

/// Meshes one element, whatever its kind.
struct ElementMesher {
    const Cabinet& cabinet;
    std::size_t index;
    double edge;

    Result<ElementPiece> operator()(const Circle& circle) const { return revolve({{circle.radius, 0.0}, {}}); }

    Result<ElementPiece> operator()(const Dome& dome) const {
        const double sphere = dome.sphere_radius, half_angle = std::asin(dome.rim_radius / sphere);
        std::vector<Vec2> profile;
        for (const double angle : even_steps(half_angle, 0.0, dome_profile_steps)) {
            const double rise = sphere * std::cos(angle) - sphere * std::cos(half_angle);
            profile.push_back({sphere * std::sin(angle), dome.outward ? rise : -rise});
        }
        profile.front() = {dome.rim_radius, 0.0};
        return revolve(profile);
    }

    Result<ElementPiece> operator()(const RecessedProfile& recess) const {
        std::vector<Vec2> profile;
        for (const auto [radius, depth] : recess.points)
            profile.push_back({radius, -depth});
        return revolve(profile);
    }

    Result<ElementPiece> operator()(const Slot& slot) const {
        const double w = slot.width / 2.0, h = slot.height / 2.0;
        Triangulation triangulation;
        const Polygon corners{{-w, -h}, {w, -h}, {w, h}, {-w, h}};
        const auto mouth = triangulation.insert(resample_polygon(corners, edge));
        if (!mouth)
            return fail("a slot's point: {}", mouth.error());
        require(triangulation.constrain_loop(*mouth), "a rectangle does not cross itself");
        const auto triangles = triangulation.refine(AreaLimits::for_edges(edge, edge),
                                                    [&](Vec2 point) { return contains(corners, point); });
        if (!triangles)
            return fail("a slot's mesh could not be refined: {}", triangles.error());

        ElementPiece piece{.mouth = *mouth};
        for (const Vec2 point : triangulation.points())
            piece.surface.add_vertex(on_face(rotated(point, slot.angle), 0.0));
        piece.surface.add_triangles(*triangles, radiating());
        return piece;
    }

    Result<ElementPiece> operator()(const Waveguide& waveguide) const {
        const WaveguidePiece piece = unfold_piece(mesh_waveguide(waveguide, {.wall = edge, .aperture = edge}));
        return place_piece(piece, cabinet.elements[index].centre(),
                           [&](PieceSurface surface) { return waveguide_part(surface, index); });
    }

    Result<ElementPiece> operator()(const CoaxialDriver& driver) const {
        const WaveguidePiece piece = unfold_piece(mesh_coaxial_driver(driver, {.wall = edge, .aperture = edge}));
        const auto tweeter = coaxial_tweeter_of(cabinet, index);
        return place_piece(piece, cabinet.elements[index].centre(),
                           [&](PieceSurface surface) { return coaxial_part(surface, index, tweeter); });
    }

    Result<ElementPiece> operator()(const CoaxialTweeter&) const {
        contract_broken("a coaxial's tweeter is meshed with its driver");
    }

    TrianglePart radiating() const { return TrianglePart::of_element(index); }

    Vec3 on_face(Vec2 from_centre, double w) const {
        const Vec2 point = cabinet.elements[index].centre() + from_centre;
        return {point.x, point.y, w};
    }

    Ring add_circle(std::vector<Vec3>& vertices, double radius, double w) const {
        const auto places = step_starts(0.0, 1.0, steps_along(whole_turn * radius, edge, min_ring_vertices));
        std::vector<Vec3> points;
        for (const double place : places)
            points.push_back(on_face(polar(radius, whole_turn * place), w));
        return Ring::add(vertices, points, places, true);
    }

    /// Turns a profile of points (radius, distance out of the face), from the rim to the axis, about the axis.
    ElementPiece revolve(const std::vector<Vec2>& profile) const {
        const std::vector<Vec2> points = Polyline(profile).resampled(edge);
        ElementPiece piece;
        auto& surface = piece.surface;
        Ring ring = add_circle(surface.vertices, points[0].x, points[0].y);
        piece.mouth = ring.vertices;
        for (std::size_t k = 1; k + 1 < points.size(); ++k) {
            Ring inner = add_circle(surface.vertices, points[k].x, points[k].y);
            surface.add_triangles(stitch_rings(ring, inner), radiating());
            ring = std::move(inner);
        }
        surface.add_triangles(fan_ring(ring, surface.add_vertex(on_face({}, points.back().y))), radiating());
        // Strips that run toward the axis face into the cabinet.
        surface.turn_over(radiating());
        return piece;
    }
};

} // namespace

Result<ElementPiece> mesh_element_alone(const Cabinet& cabinet, std::size_t index, const MeshOptions& options) {
    const Element& element = cabinet.elements.at(index);
    return std::visit(ElementMesher{cabinet, index, local_edge(cabinet, element, options)}, element.kind);
}

} // namespace korvel::mesh
