#include "mesh/waveguide/wall_ring.h"

#include "base/overloaded.h"
#include "mesh/geometry/angles.h"
#include "mesh/geometry/arc_length.h"
#include "mesh/geometry/numbers.h"

namespace korvel::mesh {
namespace {

constexpr std::size_t samples_per_quarter = 256;

/// The chord lengths along the section, 256 samples a quarter turn.
ArcLengthTable arc_length_table(const SectionCurve& curve, const Sector& sector) {
    const std::size_t samples = samples_per_quarter * sector.quarters;
    std::vector<double> angles;
    for (std::size_t j = 0; j <= samples; ++j)
        angles.push_back(sector.start + static_cast<double>(j) * quarter_turn / samples_per_quarter);
    return ArcLengthTable::of_curve(angles, curve);
}

/// Whether the plane x = 0 (rather than y = 0) bounds the sector at this many quarter turns from the x axis.
bool on_plane_x(long quarters) {
    return quarters % 2 != 0;
}

Vec3 onto_plane(Vec2 point, long quarters, double z) {
    return on_plane_x(quarters) ? Vec3{0.0, point.y, z} : Vec3{point.x, 0.0, z};
}

} // namespace

SectionCurve section_curve(const WaveguideProfile& profile, double z, double scale) {
    if (const auto* traced = std::get_if<TwoProfiles>(&profile); traced && traced->sections.empty()) {
        const double h = scale * interpolate_profile(traced->horizontal, z);
        const double v = scale * interpolate_profile(traced->vertical, z);
        return [h, v](double p) { return Vec2{h * std::cos(p), v * std::sin(p)}; };
    }
    if (const auto* bezier = std::get_if<BezierProfile>(&profile)) {
        const BezierSection section(*bezier, bezier->u_at_depth(z));
        return [section, scale](double p) { return polar(scale * section.point(p).radius, p); };
    }
    return [&profile, z, scale](double p) { return polar(scale * wall_radius(profile, z, p), p); };
}

double section_length(const SectionCurve& curve, const Sector& sector) {
    return arc_length_table(curve, sector).total();
}

RingPoints ring_at_depth(const SectionCurve& curve, std::size_t segments, double z, const Sector& sector) {
    std::vector<double> angles = arc_length_table(curve, sector).divide(segments);
    if (sector.closed())
        angles.pop_back();
    RingPoints ring;
    for (const double p : angles) {
        const Vec2 point = curve(p);
        ring.points.push_back({point.x, point.y, z});
        ring.places.push_back(wrapped(angle_of(point) - sector.start) / sector.span());
    }
    ring.places.front() = 0.0;
    if (!sector.closed()) {
        const auto first_plane = std::lround(sector.start / quarter_turn);
        ring.points.front() = onto_plane(curve(sector.start), first_plane, z);
        ring.points.back() = onto_plane(curve(sector.start + sector.span()), first_plane + sector.quarters, z);
        ring.places.back() = 1.0;
    }
    return ring;
}

Ring wall_ring(std::vector<Vec3>& vertices, const Waveguide& waveguide, const WaveguideSizes& sizes, double z) {
    const Sector sector = Sector::of(waveguide.symmetry);
    const double depth = waveguide_depth(waveguide);
    const SectionCurve curve = section_curve(waveguide.profile, std::isnan(depth) ? z : std::min(z, depth), 1.0);
    const std::size_t segments = steps_along(section_length(curve, sector), sizes.wall, 4 * sector.quarters);
    RingPoints ring = ring_at_depth(curve, segments, z, sector);
    return Ring::add(vertices, ring.points, std::move(ring.places), sector.closed());
}

} // namespace korvel::mesh
