#include "mesh/waveguide/wall_ring.h"

#include "base/overloaded.h"
#include "mesh/geometry/angles.h"
#include "mesh/geometry/arc_length.h"
#include "mesh/geometry/numbers.h"

#include <algorithm>
#include <compare>
#include <numeric>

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

/// The angles of a ring of so many segments that has a vertex at every node: each stretch between nodes gets its
/// share of the segments by its length, the remainder going to the largest fractions.
std::vector<double> node_angles(const SectionCurve& curve, std::size_t segments, const std::vector<double>& nodes,
                                const Sector& sector) {
    const double end = sector.start + sector.span();
    std::vector<double> inner;
    for (const double node : nodes)
        if (node > sector.start && node < end)
            inner.push_back(node);
    std::vector<double> samples = arc_length_table(curve, sector).parameters();
    samples.insert(samples.end(), inner.begin(), inner.end());
    sort_unique(samples);
    const auto table = ArcLengthTable::of_curve(samples, curve);

    std::vector<std::size_t> breaks{0};
    for (const double node : inner)
        breaks.push_back(static_cast<std::size_t>(std::ranges::find(samples, node) - samples.begin()));
    breaks.push_back(samples.size() - 1);
    const std::size_t stretches = breaks.size() - 1, total = std::max(segments, stretches);
    const auto length_of = [&](std::size_t s) {
        return table.length_at(samples[breaks[s + 1]]) - table.length_at(samples[breaks[s]]);
    };

    std::vector<std::size_t> counts;
    std::vector<double> fractions;
    std::size_t given = 0;
    for (std::size_t s = 0; s < stretches; ++s) {
        const double extra = length_of(s) * static_cast<double>(total - stretches) / table.total();
        counts.push_back(static_cast<std::size_t>(std::floor(extra)) + 1);
        fractions.push_back(extra - std::floor(extra));
        given += counts.back();
    }
    std::vector<std::size_t> order(stretches);
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(
        order, [&](std::size_t a, std::size_t b) { return std::strong_order(fractions[a], fractions[b]) > 0; });
    for (std::size_t k = 0; given < total; ++k, ++given)
        ++counts[order[k % stretches]];

    std::vector<double> angles{sector.start};
    for (std::size_t s = 0; s < stretches; ++s) {
        const double from = table.length_at(samples[breaks[s]]);
        for (std::size_t k = 1; k <= counts[s]; ++k)
            angles.push_back(k == counts[s] ? samples[breaks[s + 1]]
                                            : table.parameter_at(from + static_cast<double>(k) * length_of(s) /
                                                                            static_cast<double>(counts[s])));
    }
    return angles;
}

} // namespace

std::vector<double> node_images(const std::vector<double>& nodes, const Sector& sector) {
    if (sector.start == 0.0 && sector.quarters == 1)
        return nodes;
    std::vector<double> images;
    for (const double node : nodes)
        for (const double image : {node, half_turn - node, half_turn + node, whole_turn - node})
            if (const double w = wrapped(image - sector.start) + sector.start;
                w > sector.start && w < sector.start + sector.span())
                images.push_back(w);
    sort_unique(images);
    return images;
}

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

RingPoints ring_at_depth(const SectionCurve& curve, std::size_t segments, double z, const Sector& sector,
                         const std::vector<double>& nodes) {
    std::vector<double> angles =
        nodes.empty() ? arc_length_table(curve, sector).divide(segments) : node_angles(curve, segments, nodes, sector);
    if (sector.closed())
        angles.pop_back();
    RingPoints ring;
    for (const double p : angles) {
        const Vec2 point = curve(p);
        ring.points.push_back({point.x, point.y, z});
        const bool at_node = std::ranges::find(nodes, p) != nodes.end();
        ring.places.push_back(at_node ? (p - sector.start) / sector.span()
                                      : wrapped(angle_of(point) - sector.start) / sector.span());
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

Ring wall_ring(std::vector<Vec3>& vertices, const Waveguide& waveguide, const WaveguideSizes& sizes, double z,
               const std::vector<double>& nodes) {
    const Sector sector = Sector::of(waveguide.symmetry);
    const double depth = waveguide_depth(waveguide);
    const SectionCurve curve = section_curve(waveguide.profile, std::isnan(depth) ? z : std::min(z, depth), 1.0);
    const std::size_t segments = steps_along(section_length(curve, sector), sizes.wall, 4 * sector.quarters);
    RingPoints ring = ring_at_depth(curve, segments, z, sector, nodes);
    return Ring::add(vertices, ring.points, std::move(ring.places), sector.closed());
}

Ring quarter_wall_ring(std::vector<Vec3>& vertices, const WaveguideProfile& profile, double z, double edge,
                       const std::vector<double>& nodes) {
    const Sector quarter = Sector::of(Symmetry::FirstQuadrant);
    const SectionCurve curve = section_curve(profile, z, 1.0);
    RingPoints ring = ring_at_depth(curve, steps_along(section_length(curve, quarter), edge, 4), z, quarter, nodes);
    return Ring::add(vertices, ring.points, std::move(ring.places), false);
}

} // namespace korvel::mesh
