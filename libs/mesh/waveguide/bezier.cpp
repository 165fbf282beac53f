#include "mesh/waveguide/bezier.h"

#include "base/format.h"
#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"

#include <algorithm>
#include <array>
#include <span>

namespace korvel::mesh {
namespace {

constexpr std::size_t most_casteljau_points = 32;
constexpr int most_bracket_steps = 200;
const double bracket_tolerance = std::ldexp(1.0, -50);

/// The Bézier polynomial of these control values at x; 0 for none.
double bezier(std::span<const double> values, double x) {
    if (values.empty())
        return 0.0;
    const std::vector<double> weights = bernstein(values.size() - 1, x);
    double sum = 0.0;
    for (std::size_t j = 0; j < values.size(); ++j)
        sum += weights[j] * values[j];
    return sum;
}

BezierPoint meridian_at(std::span<const BezierPoint> points, double u) {
    const std::vector<double> weights = bernstein(points.size() - 1, u);
    BezierPoint sum;
    for (std::size_t j = 0; j < points.size(); ++j)
        sum = {sum.z + weights[j] * points[j].z, sum.r + weights[j] * points[j].r};
    return sum;
}

/// The horizontal meridian's depth at u, by de Casteljau's construction for few points.
double meridian_depth(std::span<const BezierPoint> points, double u) {
    if (points.size() > most_casteljau_points)
        return meridian_at(points, u).z;
    std::array<double, most_casteljau_points> z{};
    for (std::size_t j = 0; j < points.size(); ++j)
        z[j] = points[j].z;
    for (std::size_t level = points.size() - 1; level > 0; --level)
        for (std::size_t j = 0; j < level; ++j)
            z[j] = (1.0 - u) * z[j] + u * z[j + 1];
    return z[0];
}

/// sin²(2p) cos(2kp) for k = 0, 1, ..., count - 1: zero on both meridians.
std::vector<double> harmonic_factors(std::size_t count, double p) {
    const double c = std::cos(2.0 * p), weight = squared(std::sin(2.0 * p));
    std::vector<double> factors;
    double previous = 1.0, current = c;
    for (std::size_t k = 0; k < count; ++k) {
        factors.push_back(weight * (k == 0 ? 1.0 : current));
        if (k > 0)
            previous = std::exchange(current, 2.0 * c * current - previous);
    }
    return factors;
}

std::vector<double> values_of(const std::vector<std::vector<double>>& curves, double u) {
    std::vector<double> values;
    for (const auto& curve : curves)
        values.push_back(bezier(curve, u));
    return values;
}

bool all_finite(const std::vector<std::vector<double>>& curves) {
    return std::ranges::all_of(curves, [](const auto& curve) { return std::ranges::all_of(curve, is_finite); });
}

} // namespace

struct BezierSection::Mouth {
    BezierProfile unmorphed;
    std::optional<BezierSection> section;
};

std::vector<double> bernstein(std::size_t degree, double x) {
    std::vector<double> values{1.0};
    for (std::size_t i = 0; i < degree; ++i) {
        values.push_back(x * values[i]);
        for (std::size_t j = i; j > 0; --j)
            values[j] = (1.0 - x) * values[j] + x * values[j - 1];
        values[0] *= 1.0 - x;
    }
    return values;
}

double BezierProfile::u_at_depth(double z) const {
    const auto depth_error = [&](double u) { return meridian_depth(horizontal, u) - z; };
    if (depth_error(0.0) >= 0.0)
        return 0.0;
    if (depth_error(1.0) <= 0.0)
        return 1.0;
    // Regula falsi with the Illinois modification.
    double lo = 0.0, hi = 1.0, e = depth_error(lo), f = depth_error(hi);
    int last_moved = 0;
    for (int step = 0; step < most_bracket_steps; ++step) {
        if (hi - lo <= bracket_tolerance)
            return (lo + hi) / 2.0;
        double v = hi - (hi - lo) * f / (f - e);
        if (!(v > lo && v < hi))
            v = (lo + hi) / 2.0;
        const double g = depth_error(v);
        if (std::abs(g) <= std::abs(z) * bracket_tolerance)
            return v;
        if (g >= 0.0) {
            hi = v, f = g;
            if (last_moved > 0)
                e /= 2.0;
            last_moved = 1;
        } else {
            lo = v, e = g;
            if (last_moved < 0)
                f /= 2.0;
            last_moved = -1;
        }
    }
    return (lo + hi) / 2.0;
}

BezierSection::BezierSection(const BezierProfile& profile, double u) : profile_(&profile), u_(std::clamp(u, 0.0, 1.0)) {
    horizontal_ = meridian_at(profile.horizontal, u_);
    vertical_ = meridian_at(profile.vertical, u_);
    exponent_ = bezier(profile.exponents, u_);
    radial_ = values_of(profile.radial_harmonics, u_);
    axial_ = values_of(profile.axial_harmonics, u_);
    if (const auto& along = profile.morph) {
        const double w = std::clamp(bezier(along->share, u_), 0.0, 1.0), f = along->morph.fixed_part;
        morph_weight_ =
            f >= w ? 0.0 : std::pow(std::min(std::max((w - f) / std::max(1.0 - f, 1e-9), 0.0), 1.0), along->morph.rate);
        auto mouth = std::make_shared<Mouth>(Mouth{.unmorphed = profile});
        mouth->unmorphed.morph.reset();
        mouth->section.emplace(mouth->unmorphed, 1.0);
        mouth_ = std::move(mouth);
    }
}

BezierSection::WallPoint BezierSection::point(double p) const {
    const std::vector<double> radial_factors = harmonic_factors(radial_.size(), p);
    double relative = 1.0;
    for (std::size_t k = 0; k < radial_.size(); ++k)
        relative += radial_[k] * radial_factors[k];
    const double r1 = horizontal_.r, r2 = vertical_.r, n = exponent_;
    const auto base = [&](double angle) {
        return std::pow(std::pow(std::abs(std::cos(angle)) / r1, n) + std::pow(std::abs(std::sin(angle)) / r2, n),
                        -1.0 / n) *
               relative;
    };
    double radius = blend_sections(profile_->sections, u_, base, r1, r2, p);
    if (mouth_) {
        const Morph& morph = profile_->morph->morph;
        const double natural = mouth_->section->point(p).radius;
        const double target = morph.target_radius_at(p, morph.width / 2.0, morph.height / 2.0);
        const double reached = morph.allow_shrink || std::isnan(natural) ? target : std::max(target, natural);
        radius += (reached - natural) * morph_weight_;
    }
    const std::vector<double> axial_factors = harmonic_factors(axial_.size(), p);
    double z = horizontal_.z * squared(std::cos(p)) + vertical_.z * squared(std::sin(p));
    for (std::size_t k = 0; k < axial_.size(); ++k)
        z += axial_[k] * axial_factors[k];
    return {radius, z};
}

Status check_bezier_profile(const BezierProfile& profile) {
    if (profile.horizontal.size() < 2 || profile.vertical.size() < 2)
        return fail("each meridian needs two control points at least");
    if (profile.exponents.empty())
        return fail("the sections need an exponent");
    const auto finite_point = [](const BezierPoint& point) { return is_finite(point.z) && is_finite(point.r); };
    if (!std::ranges::all_of(profile.horizontal, finite_point) ||
        !std::ranges::all_of(profile.vertical, finite_point) || !std::ranges::all_of(profile.exponents, is_finite) ||
        !all_finite(profile.radial_harmonics) || !all_finite(profile.axial_harmonics))
        return fail("the control points and values must be numbers");
    if (!std::ranges::all_of(profile.exponents, [](double n) { return is_within(n, 1.0, 40.0); }))
        return fail("the sections' exponent stays between 1 and 40");
    if (const auto& along = profile.morph) {
        if (Status morph = along->morph.check(); !morph)
            return morph;
        if (!std::ranges::all_of(along->share, is_finite))
            return fail("the morph's share along the wall must be numbers");
    }
    if (Status sections = check_sections(profile.sections); !sections)
        return sections;
    if (std::abs(profile.horizontal.front().z) > 1e-9 || std::abs(profile.vertical.front().z) > 1e-9)
        return fail("both meridians start at the throat, z = 0");
    for (const double u : even_steps(0.0, 1.0, 64)) {
        const BezierSection section(profile, u);
        for (const double p : even_steps(0.0, quarter_turn, 16)) {
            const auto [radius, z] = section.point(p);
            if (!is_positive(radius) || !is_finite(z))
                return fail("the wall reaches the axis at p = {:.0}°, u = {:.3}", degrees(p), u);
        }
    }
    return {};
}

bool bezier_sections_flat(const BezierProfile& profile) {
    double largest = 0.0;
    for (const auto* meridian : {&profile.horizontal, &profile.vertical})
        for (const BezierPoint& point : *meridian)
            largest = max_of(largest, std::abs(point.z));
    const double tolerance = 1e-12 * largest;
    bool flat = true;
    if (profile.horizontal.size() == profile.vertical.size()) {
        for (std::size_t j = 0; j < profile.horizontal.size(); ++j)
            flat &= std::abs(profile.horizontal[j].z - profile.vertical[j].z) <= tolerance;
    } else {
        for (const double u : even_steps(0.0, 1.0, 64))
            flat &= std::abs(meridian_at(profile.horizontal, u).z - meridian_at(profile.vertical, u).z) <= tolerance;
    }
    return flat && std::ranges::all_of(profile.axial_harmonics, [](const auto& curve) {
               return std::ranges::all_of(curve, [](double value) { return value == 0.0; });
           });
}

Status check_bezier_in_baffle(const BezierProfile& profile) {
    if (Status valid = check_bezier_profile(profile); !valid)
        return valid;
    if (!bezier_sections_flat(profile))
        return fail("its sections are not flat: this Bézier stands free, as an R-OSSE");
    std::vector<double> differences;
    for (std::size_t j = 1; j < profile.horizontal.size(); ++j)
        differences.push_back(profile.horizontal[j].z - profile.horizontal[j - 1].z);
    for (const double u : even_steps(0.0, 1.0, 256))
        if (!(bezier(differences, u) > 0.0))
            return fail("its wall turns back toward the throat: this Bézier stands free, as an R-OSSE");
    return {};
}

} // namespace korvel::mesh
