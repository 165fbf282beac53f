#include "mesh/waveguide/stations.h"

#include "mesh/waveguide/wall_ring.h"

#include "base/overloaded.h"
#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"

#include <algorithm>

namespace korvel::mesh {
namespace {

/// Depths at which the wall is measured, each with its radii at a fixed set of angles.
struct Candidates {
    std::vector<double> depths;
    std::vector<std::vector<double>> radii;
};

Candidates candidates_of(const TwoProfiles& traced, const Sector&) {
    Candidates candidates;
    for (const auto* points : {&traced.horizontal, &traced.vertical})
        for (const ProfilePoint& point : *points)
            candidates.depths.push_back(point.z);
    sort_unique(candidates.depths);
    for (const double z : candidates.depths)
        candidates.radii.push_back(
            {interpolate_profile(traced.horizontal, z), interpolate_profile(traced.vertical, z)});
    return candidates;
}

/// Densest toward the mouth, at 8 angles a quarter turn of the sector.
Candidates candidates_of(const OsseProfile& osse, const Sector& sector) {
    constexpr std::size_t count = 1024, angle_steps = 8;
    const double length = osse.total_length();
    std::vector<OsseCurve> curves;
    for (const double p : even_steps(sector.start, sector.start + sector.span(), angle_steps * sector.quarters))
        curves.emplace_back(osse, p);
    Candidates candidates;
    for (std::size_t i = 0; i <= count; ++i) {
        const double z = (1.0 - std::pow(1.0 - static_cast<double>(i) / count, 3)) * length;
        candidates.depths.push_back(z);
        auto& radii = candidates.radii.emplace_back();
        for (const OsseCurve& curve : curves)
            radii.push_back(curve.point(std::clamp(z, 0.0, length), z / length).y);
    }
    return candidates;
}

/// Puts a station exactly on a kink of the wall: moves the nearest inner station onto it, or adds one.
void keep_kink(std::vector<double>& stations, double kink, double other_kink) {
    if (!(kink > 0.0 && kink < stations.back()) || std::ranges::find(stations, kink) != stations.end())
        return;
    std::optional<std::size_t> nearest;
    for (std::size_t i = 1; i + 1 < stations.size(); ++i)
        if (stations[i] != kink && stations[i] != other_kink &&
            (!nearest || std::abs(stations[i] - kink) < std::abs(stations[*nearest] - kink)))
            nearest = i;
    if (nearest)
        stations[*nearest] = kink;
    else
        stations.push_back(kink);
    total_sort(stations);
}

/// Densest toward the mouth, at 8 angles a quarter turn of the sector.
Candidates candidates_of(const BezierProfile& bezier, const Sector& sector) {
    constexpr std::size_t count = 1024, angle_steps = 8;
    Candidates candidates;
    for (std::size_t i = 0; i <= count; ++i) {
        const BezierSection section(bezier, 1.0 - std::pow(1.0 - static_cast<double>(i) / count, 3));
        candidates.depths.push_back(section.point(0.0).z);
        auto& radii = candidates.radii.emplace_back();
        for (const double p : even_steps(sector.start, sector.start + sector.span(), angle_steps * sector.quarters))
            radii.push_back(section.point(p).radius);
    }
    return candidates;
}

/// Always over the first quadrant, which the table describes.
Candidates candidates_of(const FieldTable& field, const Sector&) {
    constexpr std::size_t angle_steps = 8;
    const std::size_t count = std::max<std::size_t>(16 * field.rows.size(), 256);
    Candidates candidates{.depths = even_steps(0.0, field.length, count)};
    for (const double z : candidates.depths) {
        auto& radii = candidates.radii.emplace_back();
        for (const double p : even_steps(0.0, quarter_turn, angle_steps))
            radii.push_back(field.radius_at(z, p));
    }
    return candidates;
}

/// The running length along the longest meridian segments.
std::vector<double> meridian_lengths(const Candidates& candidates) {
    std::vector<double> sums{0.0};
    for (std::size_t i = 1; i < candidates.depths.size(); ++i) {
        const double dz = candidates.depths[i] - candidates.depths[i - 1];
        double longest = 0.0;
        for (std::size_t j = 0; j < candidates.radii[i].size(); ++j)
            longest = max_of(longest, std::hypot(dz, candidates.radii[i][j] - candidates.radii[i - 1][j]));
        sums.push_back(sums.back() + longest);
    }
    return sums;
}

} // namespace

std::vector<double> wall_stations(const Waveguide& waveguide, double edge) {
    const Sector sector = Sector::of(waveguide.symmetry);
    const Candidates candidates =
        std::visit([&](const auto& profile) { return candidates_of(profile, sector); }, waveguide.profile);
    const std::vector<double> sums = meridian_lengths(candidates);
    const std::vector<double>& z = candidates.depths;
    const std::size_t steps = steps_along(sums.back(), edge);

    std::vector<double> stations;
    std::size_t i = 0;
    for (std::size_t j = 0; j < steps; ++j) {
        const double target = static_cast<double>(j) * sums.back() / static_cast<double>(steps);
        while (i + 2 < sums.size() && target > sums[i + 1])
            ++i;
        const double fraction = (target - sums[i]) / (sums[i + 1] - sums[i]);
        stations.push_back(z[i] + (std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0)) * (z[i + 1] - z[i]));
    }
    stations.push_back(waveguide_depth(waveguide));
    if (const auto* osse = std::get_if<OsseProfile>(&waveguide.profile)) {
        const double extension = osse->extension_length, slot_end = osse->extension_length + osse->slot_length;
        keep_kink(stations, extension, slot_end);
        keep_kink(stations, slot_end, extension);
    }
    return stations;
}

} // namespace korvel::mesh
