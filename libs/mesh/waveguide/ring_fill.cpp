#include "mesh/waveguide/ring_fill.h"

#include "mesh/geometry/numbers.h"

namespace korvel::mesh {

void fill_ring(WaveguidePiece& piece, const Ring& outer, std::size_t steps, const RingGenerator& generator,
               PieceSurface kind, double edge, const Sector& sector, const std::vector<double>& nodes) {
    Surface<PieceSurface>& surface = piece.surface;
    Ring current = outer;
    for (std::size_t i = 1; i < steps; ++i) {
        const double scale = 1.0 - static_cast<double>(i) / static_cast<double>(steps);
        const auto [curve, z] = generator(scale);
        const std::size_t segments =
            std::min(steps_along(section_length(curve, sector), edge, sector.quarters), current.segments());
        RingPoints points = ring_at_depth(curve, segments, z, sector, nodes);
        Ring inner = Ring::add(surface.vertices, points.points, std::move(points.places), sector.closed());
        surface.add_triangles(stitch_rings(current, inner), kind);
        current = std::move(inner);
    }
    const std::size_t centre = surface.add_vertex({0.0, 0.0, generator(0.0).second});
    surface.add_triangles(fan_ring(current, centre), kind);
}

CapRings spherical_cap(double sphere_radius, double rim_radius, bool outward, double edge) {
    const double half_angle = std::asin(rim_radius / sphere_radius), sign = outward ? 1.0 : -1.0;
    const double centre_z = std::sqrt(sphere_radius * sphere_radius - rim_radius * rim_radius);
    return {[=](double scale) {
                const double rho = sphere_radius * std::sin(scale * half_angle);
                return std::pair{SectionCurve([rho](double p) { return polar(rho, p); }),
                                 sign * (sphere_radius * std::cos(scale * half_angle) - centre_z)};
            },
            steps_along(half_angle * sphere_radius, edge)};
}

void close_throat(const Waveguide& waveguide, WaveguidePiece& piece, const Ring& throat, double edge,
                  const Sector& sector) {
    const auto [h, v] = half_widths_at(waveguide.profile, 0.0);
    if (waveguide.dome) {
        const CapRings dome = spherical_cap(waveguide.dome_radius, h, waveguide.dome_outward, edge);
        fill_ring(piece, throat, dome.steps, dome.generator, PieceSurface::Throat, edge, sector);
    } else {
        const RingGenerator flat = [&](double scale) {
            return std::pair{section_curve(waveguide.profile, 0.0, scale), 0.0};
        };
        fill_ring(piece, throat, steps_along(max_of(h, v), edge), flat, PieceSurface::Throat, edge, sector);
    }
    piece.surface.turn_over(PieceSurface::Throat);
}

} // namespace korvel::mesh
