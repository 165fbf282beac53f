#include "mesh/waveguide/merged_pair.h"

#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"
#include "mesh/waveguide/merged_outline.h"

namespace korvel::mesh {
namespace {

constexpr int most_root_steps = 200;

double folded_for(const PlacedWaveguide& x, double angle) {
    return x.waveguide->symmetry == Symmetry::FirstQuadrant ? folded_angle(angle) : angle;
}

double radius_at(const PlacedWaveguide& x, double z, double angle) {
    return wall_radius(x.waveguide->profile, z, folded_for(x, angle));
}

double depth_of(const PlacedWaveguide& x) {
    return waveguide_depth(*x.waveguide);
}

} // namespace

double bracketed_root(FunctionRef<double(double)> g, double a, double b, double tolerance) {
    double ga = g(a), gb = g(b), last = a;
    int replaced = 0; // -1 the lower end last, +1 the upper end.
    const auto replace = [&](double at, double value) {
        if ((value < 0.0) == (ga < 0.0)) {
            a = at, ga = value;
            if (replaced < 0)
                gb /= 2.0;
            replaced = -1;
        } else {
            b = at, gb = value;
            if (replaced > 0)
                ga /= 2.0;
            replaced = 1;
        }
    };
    for (int step = 0; step < most_root_steps && std::abs(b - a) > tolerance; ++step) {
        const double width = std::abs(b - a);
        double candidate = b - (b - a) * gb / (gb - ga);
        if (!is_finite(candidate) || !(candidate > std::min(a, b) && candidate < std::max(a, b)))
            candidate = (a + b) / 2.0;
        const double value = g(candidate);
        last = candidate;
        if (value == 0.0)
            return candidate;
        replace(candidate, value);
        if (std::abs(b - a) > width / 2.0) {
            const double middle = (a + b) / 2.0, at_middle = g(middle);
            last = middle;
            if (at_middle == 0.0)
                return middle;
            replace(middle, at_middle);
            replaced = 0;
        }
    }
    return last;
}

double mouth_radius_toward(const PlacedWaveguide& x, double angle) {
    return radius_at(x, depth_of(x), angle);
}

double wall_depth_at(const PlacedWaveguide& x, Vec2 point, double tolerance) {
    const Vec2 offset = point - x.centre;
    const double rho = length(offset), angle = angle_of(offset), depth = depth_of(x);
    const double mouth = mouth_radius_toward(x, angle);
    if (rho >= mouth)
        return -(rho - mouth);
    const double throat = radius_at(x, 0.0, angle);
    if (rho <= throat) {
        const Waveguide& w = *x.waveguide;
        if (!w.dome)
            return depth;
        const double r2 = w.dome_radius * w.dome_radius;
        return depth - (w.dome_outward ? 1.0 : -1.0) *
                           (std::sqrt(std::max(r2 - rho * rho, 0.0)) - std::sqrt(std::max(r2 - throat * throat, 0.0)));
    }
    if (tolerance >= depth)
        return depth / 2.0;
    const double folded = folded_for(x, angle);
    const double z = bracketed_root([&](double at) { return wall_radius(x.waveguide->profile, at, folded) - rho; }, 0.0,
                                    depth, tolerance);
    return depth - z;
}

double merged_depth(const MergedPair& pair, Vec2 point) {
    const double a = wall_depth_at(pair.first, point, 1e-13), b = wall_depth_at(pair.second, point, 1e-13);
    double deepest = std::isnan(b) ? a : std::max(a, b);
    const double t = pair.transition, gap = std::abs(a - b);
    if (t > 0.0 && gap < t)
        deepest += (t - gap) * (t - gap) / (4.0 * t);
    return deepest;
}

double wall_depth_difference(const MergedPair& pair, Vec2 point) {
    return wall_depth_at(pair.first, point, 1e-13) - wall_depth_at(pair.second, point, 1e-13);
}

bool inside_both_mouths(const MergedPair& pair, Vec2 point) {
    const double grown = std::max(pair.transition, 0.0) / 4.0;
    for (const PlacedWaveguide* x : {&pair.first, &pair.second}) {
        const Vec2 offset = point - x->centre;
        if (!(length(offset) - mouth_radius_toward(*x, angle_of(offset)) < grown))
            return false;
    }
    return true;
}

double steep_depth(const PlacedWaveguide& x) {
    const double depth = depth_of(x);
    double steep = 0.0;
    for (std::size_t i = 1; i <= 128; ++i) {
        const double z = static_cast<double>(i) * depth / 128.0, below = static_cast<double>(i - 1) * depth / 128.0;
        for (std::size_t k = 0; k <= 8; ++k) {
            const double p = static_cast<double>(k) * half_turn / 16.0;
            const auto& profile = x.waveguide->profile;
            if (wall_radius(profile, z, p) - wall_radius(profile, below, p) < (z - below) / 3.0) {
                steep = z;
                break;
            }
        }
    }
    return steep;
}

double ring_clearance(const PlacedWaveguide& a, const PlacedWaveguide& b, std::size_t count, double z) {
    double clearance = infinity;
    for (std::size_t i = 0; i < count; ++i) {
        const double theta = whole_turn * static_cast<double>(i) / static_cast<double>(count);
        const Vec2 point = a.centre + polar(radius_at(a, z, theta), theta);
        const Vec2 offset = point - b.centre;
        clearance = min_of(clearance, length(offset) - mouth_radius_toward(b, angle_of(offset)));
    }
    return clearance;
}

double waveguide_pair_clearance(const PlacedWaveguide& a, const PlacedWaveguide& b) {
    const double steep = steep_depth(a), depth = depth_of(a);
    double least = infinity;
    for (std::size_t k = 0; k <= 8; ++k) {
        const double z = static_cast<double>(k) * steep / 8.0;
        least = min_of(least, (depth - z) + ring_clearance(a, b, 256, z) / 2.0);
    }
    return least > 0.0 ? least : 0.0;
}

double max_element_radius(const MergedPair& pair) {
    double largest = 0.0;
    for (const PlacedWaveguide* x : {&pair.first, &pair.second})
        for (std::size_t j = 0; j < 64; ++j)
            largest = max_of(largest, mouth_radius_toward(*x, whole_turn * static_cast<double>(j) / 64.0));
    return largest;
}

Status check_merged_pair(const MergedPair& pair) {
    for (const PlacedWaveguide* x : {&pair.first, &pair.second}) {
        if (Status valid = check_waveguide_profile(*x->waveguide); !valid)
            return valid;
        if (!x->waveguide->entries.empty())
            return fail("a waveguide with entries cut into its walls does not merge");
        if (x->waveguide->symmetry != Symmetry::FirstQuadrant)
            return fail("a waveguide whose walls do not keep both planes of symmetry does not merge with another "
                        "yet: move them apart until their mouths no longer overlap");
    }
    if (!is_zero_or_more(pair.transition))
        return fail("the transition must be positive or nil");
    const double clearance =
        min_of(waveguide_pair_clearance(pair.first, pair.second), waveguide_pair_clearance(pair.second, pair.first));
    if (pair.transition > 0.0 && pair.transition > clearance * 1.000000001)
        return fail("the transition reaches a throat");
    if (ring_clearance(pair.first, pair.second, 256, steep_depth(pair.first)) <= 0.0)
        return fail("the second one's mouth reaches the first one's throat");
    if (ring_clearance(pair.second, pair.first, 256, steep_depth(pair.second)) <= 0.0)
        return fail("the first one's mouth reaches the second one's throat");
    if (auto outline = merged_outline_and_crest(pair, max_element_radius(pair) / 16.0); !outline)
        return fail(outline.error());
    return {};
}

} // namespace korvel::mesh
