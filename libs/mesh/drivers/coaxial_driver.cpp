#include "mesh/drivers/coaxial_driver.h"

#include "base/contract.h"
#include "mesh/geometry/angles.h"
#include "mesh/geometry/arc_length.h"
#include "mesh/geometry/numbers.h"
#include "mesh/waveguide/ring_fill.h"

#include <algorithm>

namespace korvel::mesh {
namespace {

constexpr std::size_t piece_samples = 256;
constexpr double step_tolerance_m = 1e-9;

Vec2 inner_edge(const CoaxialDriver& driver) {
    return driver.tweeter_waveguide.empty() ? Vec2{driver.tweeter_rim, 0.0} : driver.tweeter_waveguide.back();
}

Vec2 cone_rim_point(const CoaxialDriver& driver) {
    return {driver.cone_rim, inner_edge(driver).y + driver.cone_rim_height};
}

double surround_rise(const CoaxialDriver& driver) {
    if (!driver.surround)
        return 0.0;
    if (driver.surround_profile.empty())
        return std::max(driver.surround->surround_height, 0.0);
    double highest = 0.0;
    for (const Vec2 point : driver.surround_profile)
        highest = max_of(highest, point.y);
    return highest;
}

Vec2 surround_outer_edge(const CoaxialDriver& driver) {
    const Vec2 rim = cone_rim_point(driver);
    if (!driver.surround)
        return rim;
    if (driver.surround_profile.empty())
        return {driver.cone_rim + driver.surround->surround_width, rim.y};
    return driver.surround_profile.back() + Vec2{0.0, rim.y};
}

bool is_finite(Vec2 point) {
    return std::isfinite(point.x) && std::isfinite(point.y);
}

/// Whether the points go out from `from` without their radius ever shrinking.
bool goes_out(const std::vector<Vec2>& points, double from) {
    return std::ranges::all_of(points, [&](Vec2 point) {
        const bool out = is_finite(point) && point.x >= from;
        from = point.x;
        return out;
    });
}

/// One curve of the driver's profile, by the fraction x of its parameter.
struct ProfilePiece {
    std::function<Vec2(double)> point_at;
    PieceSurface kind;
};

std::vector<ProfilePiece> coaxial_profile(const CoaxialDriver& driver) {
    std::vector<ProfilePiece> pieces;
    const auto add_segment = [&](Vec2 from, Vec2 to, PieceSurface kind) {
        pieces.push_back({[=](double x) { return x >= 1.0 ? to : from + (to - from) * x; }, kind});
    };
    const auto add_polyline = [&](std::vector<Vec2> points, PieceSurface kind) {
        pieces.push_back({[line = Polyline(points)](double x) { return line.at_fraction(x); }, kind});
    };
    const auto shifted = [](Vec2 start, const std::vector<Vec2>& points, double dz) {
        std::vector<Vec2> line{start};
        for (const Vec2 point : points)
            line.push_back(point + Vec2{0.0, dz});
        return line;
    };

    Vec2 previous{driver.tweeter_rim, 0.0};
    for (const Vec2 point : driver.tweeter_waveguide)
        add_segment(std::exchange(previous, point), point, PieceSurface::Wall);

    const Vec2 inner = inner_edge(driver), rim = cone_rim_point(driver);
    if (driver.cone_profile.empty()) {
        pieces.push_back({[=, flare = driver.cone_flare, rise = driver.cone_rim_height](double x) {
                              const double a = flare == 1.0 ? x : 1.0 - std::pow(1.0 - x, flare);
                              return Vec2{inner.x + x * (rim.x - inner.x), inner.y + rise * a};
                          },
                          PieceSurface::Cone});
    } else {
        std::vector<Vec2> cone = shifted(inner, driver.cone_profile, inner.y);
        cone.push_back(rim);
        add_polyline(cone, PieceSurface::Cone);
    }

    if (driver.surround) {
        if (driver.surround_profile.empty()) {
            pieces.push_back({[=, roll = *driver.surround](double x) {
                                  return Vec2{rim.x + (1.0 - std::cos(half_turn * x)) * roll.surround_width / 2.0,
                                              rim.y + roll.surround_height * std::sin(half_turn * x)};
                              },
                              PieceSurface::Surround});
        } else {
            add_polyline(shifted(rim, driver.surround_profile, rim.y), PieceSurface::Surround);
        }
    }

    Vec2 outer = surround_outer_edge(driver);
    if (!driver.frame_face.empty()) {
        add_polyline(shifted(outer, driver.frame_face, driver.depth()), PieceSurface::Wall);
        outer = driver.frame_face.back() + Vec2{0.0, driver.depth()};
    }
    if (std::abs(outer.y - driver.depth()) > step_tolerance_m)
        add_segment(outer, {outer.x, driver.depth()}, PieceSurface::Wall);
    return pieces;
}

/// The quarter circle of radius r at height z, in equal lengths of at most the edge.
Ring coaxial_ring(std::vector<Vec3>& vertices, double r, double z, double edge) {
    const Sector quarter = Sector::of(Symmetry::FirstQuadrant);
    const SectionCurve circle = [r](double p) { return polar(r, p); };
    RingPoints ring = ring_at_depth(circle, steps_along(section_length(circle, quarter), edge, 4), z, quarter);
    return Ring::add(vertices, ring.points, std::move(ring.places), false);
}

/// The parameters that cut a piece into the fewest equal chord lengths of at most the edge, from 257 samples.
std::vector<double> piece_cuts(const ProfilePiece& piece, double edge) {
    const std::vector<double> fractions = even_steps(0.0, 1.0, piece_samples);
    const auto table = ArcLengthTable::of_curve(fractions, piece.point_at);
    std::vector<double> cuts = table.divide_by_edge(edge);
    cuts.erase(cuts.begin());
    return cuts;
}

} // namespace

double CoaxialDriver::depth() const {
    return inner_edge(*this).y + cone_rim_height + surround_rise(*this) + recess;
}

double CoaxialDriver::outer_radius() const {
    return frame_face.empty() ? surround_outer_edge(*this).x : frame_face.back().x;
}

Status check_coaxial_driver(const CoaxialDriver& driver) {
    if (!is_positive(driver.tweeter_rim))
        return fail("the tweeter's rim needs a positive radius");
    if (driver.dome && !(driver.dome->dome_radius >= driver.tweeter_rim))
        return fail("the dome's radius must reach the tweeter's rim");
    Vec2 previous{driver.tweeter_rim, 0.0};
    for (const Vec2 point : driver.tweeter_waveguide) {
        if (!std::isfinite(point.x) || !is_zero_or_more(point.y))
            return fail("the tweeter's waveguide stays in front of its rim, z ≥ 0");
        if (point.x < previous.x || point == previous)
            return fail("the tweeter's waveguide must go out from its rim, its radius never shrinking");
        previous = point;
    }
    const Vec2 inner = inner_edge(driver);
    if (!std::isfinite(driver.cone_rim) || !(driver.cone_rim > inner.x))
        return fail("the cone's rim must lie beyond its inner edge");
    if (!is_zero_or_more(driver.cone_rim_height))
        return fail("the cone's rim must stand at or in front of its inner edge");
    if (!is_within(driver.cone_flare, 0.2, 5.0))
        return fail("the cone's flare must lie within 0.2 and 5");
    if (const auto& roll = driver.surround;
        roll && !(is_positive(roll->surround_width) && std::isfinite(roll->surround_height) &&
                  roll->surround_width >= std::abs(roll->surround_height)))
        return fail("the surround needs a positive width and a height within it");
    double radius = inner.x;
    for (const Vec2 point : driver.cone_profile) {
        if (!std::isfinite(point.x) || !is_zero_or_more(point.y))
            return fail("the cone's profile stays in front of its inner edge, z ≥ 0");
        if (point.x < radius || point.x > driver.cone_rim)
            return fail("the cone's profile must go out from its inner edge to its rim, its radius never shrinking");
        radius = point.x;
    }
    if (!driver.surround_profile.empty()) {
        if (!driver.surround)
            return fail("a surround's profile needs a surround");
        if (!goes_out(driver.surround_profile, driver.cone_rim))
            return fail("the surround's profile must go out from the cone's rim, its radius never shrinking");
        if (!(driver.surround_profile.back().x > driver.cone_rim))
            return fail("the surround's profile must end beyond the cone's rim");
    }
    if (!driver.frame_face.empty()) {
        const double edge = surround_outer_edge(driver).x;
        if (!goes_out(driver.frame_face, edge))
            return fail("the frame's face must go out from the surround's outer edge, its radius never shrinking");
        if (!(driver.frame_face.back().x > edge))
            return fail("the frame's face must end beyond the surround's outer edge");
    }
    if (!std::isfinite(driver.recess))
        return fail("the baffle's place needs a number: give the recess");
    if (!(driver.depth() > 0.0))
        return fail("the baffle must stand in front of the tweeter: give the driver depth");
    return {};
}

WaveguidePiece mesh_coaxial_driver(const CoaxialDriver& driver, const WaveguideSizes& sizes) {
    require(check_coaxial_driver(driver).has_value(), "a coaxial driver that passed its check");
    require(sizes.wall > 0.0 && sizes.aperture > 0.0, "a coaxial driver's edges above 0");
    WaveguidePiece piece{.depth = driver.depth(), .symmetry = Symmetry::FirstQuadrant};
    Surface<PieceSurface>& surface = piece.surface;

    const Ring rim = coaxial_ring(surface.vertices, driver.tweeter_rim, 0.0, sizes.wall);
    Ring ring = rim;
    for (const ProfilePiece& profile_piece : coaxial_profile(driver)) {
        for (const double x : piece_cuts(profile_piece, sizes.wall)) {
            const Vec2 point = profile_piece.point_at(x);
            Ring next = coaxial_ring(surface.vertices, point.x, point.y, sizes.wall);
            surface.add_triangles(stitch_rings(ring, next), profile_piece.kind);
            ring = std::move(next);
        }
    }

    const Sector quarter = Sector::of(Symmetry::FirstQuadrant);
    if (driver.dome) {
        const CapRings dome =
            spherical_cap(driver.dome->dome_radius, driver.tweeter_rim, driver.dome->dome_outward, sizes.wall);
        fill_ring(piece, rim, dome.steps, dome.generator, PieceSurface::Throat, sizes.wall, quarter);
    } else {
        const RingGenerator flat = [rim_radius = driver.tweeter_rim](double scale) {
            return std::pair{SectionCurve([r = scale * rim_radius](double p) { return polar(r, p); }), 0.0};
        };
        fill_ring(piece, rim, steps_along(driver.tweeter_rim, sizes.wall), flat, PieceSurface::Throat, sizes.wall,
                  quarter);
    }
    surface.turn_over(PieceSurface::Throat);
    return piece;
}

} // namespace korvel::mesh
