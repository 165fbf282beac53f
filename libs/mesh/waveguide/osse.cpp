#include "mesh/waveguide/osse.h"

#include "base/format.h"
#include "base/overloaded.h"
#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"
#include "mesh/waveguide/contour.h"

#include <algorithm>

namespace korvel::mesh {
namespace {

constexpr double degree = 0.017453292519943295;

double tan_deg(double angle_deg) {
    return std::tan(angle_deg * degree);
}

/// The angle in degrees within [0, 360), as messages show it.
double shown_deg(double p) {
    return degrees(wrapped(p));
}

/// The termination's share of the radius at t along the OSSE part.
double termination(double s, double n, double q, double L, double t) {
    return s * L / q * (1.0 - std::pow(std::max(1.0 - std::pow(std::min(q * t / L, 1.0), n), 0.0), 1.0 / n));
}

/// A parameter with the range it must lie in.
struct Ranged {
    std::string_view name;
    const Parameter* parameter;
    bool (*accepts)(double);
    std::string_view words;
};

std::vector<Ranged> ranged_parameters(const OsseProfile& profile) {
    std::vector<Ranged> ranged;
    if (!profile.guide)
        ranged.push_back({"a", &profile.a, [](double v) { return v > 0.0 && v < 90.0; }, "between 0 and 90°"});
    ranged.insert(ranged.end(),
                  {
                      {"a0", &profile.a0, [](double v) { return v >= 0.0 && v < 90.0; }, "from 0 to 90°"},
                      {"k", &profile.k, [](double v) { return v > 0.0; }, "positive"},
                      {"s", &profile.s, [](double v) { return v >= 0.0; }, "positive or zero"},
                      {"n", &profile.n, [](double v) { return v > 0.0; }, "positive"},
                      {"q", &profile.q, [](double v) { return v > 0.0 && v <= 1.0; }, "above 0 and up to 1"},
                      {"h", &profile.h, [](double) { return true; }, "a number"},
                  });
    return ranged;
}

std::vector<std::pair<std::string_view, const Parameter*>> all_parameters(const OsseProfile& profile) {
    return {{"a", &profile.a}, {"a0", &profile.a0}, {"k", &profile.k}, {"s", &profile.s},
            {"n", &profile.n}, {"q", &profile.q},   {"h", &profile.h}};
}

Result<Symmetry> contour_symmetry(const OsseProfile& profile) {
    Symmetry code = Symmetry::FirstQuadrant;
    for (const auto& [name, parameter] : all_parameters(profile)) {
        if ((profile.guide && name == "a") || !parameter->expression.uses_p())
            continue;
        const auto checked = check_turn_contour([&](double p) { return parameter->at(p); });
        if (const auto* fault = std::get_if<ContourFault>(&checked))
            return fail(fault->message(name, ""));
        code = combine_symmetry(code, std::get<Symmetry>(checked));
    }
    if (profile.guide) {
        std::vector<double> samples;
        for (const double p : even_steps(0.0, whole_turn, 360))
            samples.push_back(profile.coverage_at(p));
        code = combine_symmetry(code, symmetry_code(samples));
    }
    return code;
}

Status check_ranges(const OsseProfile& profile, Symmetry code) {
    const std::vector<Ranged> ranged = ranged_parameters(profile);
    for (const double p : check_angles(code, 90)) {
        for (const Ranged& parameter : ranged)
            if (const double value = parameter.parameter->at(p); !is_finite(value) || !parameter.accepts(value))
                return fail("{} must be {}: it is {:.4} at p = {:.0}°", parameter.name, parameter.words, value,
                            shown_deg(p));
        if (!profile.guide)
            continue;
        if (const double coverage = profile.coverage_at(p); !(coverage > 0.0 && coverage <= 89.0)) {
            if (is_finite(coverage))
                return fail("the main wall cannot reach the guiding curve at p = {:.0}°: it would need {:.1}° of "
                            "coverage",
                            shown_deg(p), coverage);
            return fail("the main wall cannot reach the guiding curve at p = {:.0}°: the curve lies inside it even "
                        "at no coverage, a0, k and the termination taking it wider",
                        shown_deg(p));
        }
    }
    return {};
}

Status check_wall(const OsseProfile& profile, Symmetry code) {
    for (const double p : check_angles(code, 32)) {
        const OsseCurve curve(profile, p);
        for (const double u : even_steps(0.0, 1.0, 128)) {
            const Vec2 point = curve.point_at(u);
            if (!is_finite(point.x) || !is_positive(point.y))
                return fail("the wall reaches the axis {:.1} mm from the driver at p = {:.0}°{}", point.x * 1000.0,
                            shown_deg(p),
                            profile.morph && profile.morph->allow_shrink ? ": the morph shrinks the mouth too much"
                                                                         : "");
        }
    }
    return {};
}

} // namespace

Result<Parameter> Parameter::read(std::string text) {
    auto expression = Expression::parse(text);
    if (!expression)
        return fail(expression.error());
    return Parameter{std::move(text), std::move(*expression)};
}

double GuidingCurve::distance_at(double p) const {
    const double phi = p - rotation * degree, w = width / 2.0, h = aspect_ratio * width / 2.0;
    return std::visit(Overloaded{
                          [&](const GuideSuperellipse& s) {
                              const double e = std::max(s.exponent, 2.0);
                              return std::pow(std::pow(std::abs(std::cos(phi)) / w, e) +
                                                  std::pow(std::abs(std::sin(phi)) / h, e),
                                              -1.0 / e);
                          },
                          [&](const GuideSuperformula& s) {
                              const double c = std::pow(std::pow(std::abs(std::cos(s.m1 * phi / 4.0) / s.a), s.n2) +
                                                            std::pow(std::abs(std::sin(s.m2 * phi / 4.0) / s.b), s.n3),
                                                        -1.0 / s.n1);
                              return std::hypot(std::cos(phi) * c * w, h * c * std::sin(phi));
                          },
                      },
                      shape);
}

Status GuidingCurve::check(double L) const {
    if (!is_finite(width) || !is_finite(aspect_ratio) || !is_finite(rotation) || !(width > 0.0) ||
        !(aspect_ratio > 0.0))
        return fail("the guiding curve needs a positive width and aspect ratio");
    const double c = depth_absolute ? depth : depth * L;
    if (!(c > 0.0 && c <= 1.000000000001 * L))
        return fail("the guiding curve stands at {:.1} mm: between the throat and the mouth, {:.1} mm deep", c * 1000.0,
                    L * 1000.0);
    return std::visit(Overloaded{
                          [](const GuideSuperformula& s) -> Status {
                              if (!std::ranges::all_of(std::array{s.a, s.b, s.m1, s.m2, s.n1, s.n2, s.n3}, is_finite) ||
                                  !(s.a > 0.0) || !(s.b > 0.0) || s.n1 == 0.0)
                                  return fail("the guiding superformula needs a, b positive and n1 not zero");
                              return {};
                          },
                          [](const GuideSuperellipse& s) -> Status {
                              if (!is_finite(s.exponent))
                                  return fail("the guiding superellipse's exponent must be a number");
                              return {};
                          },
                      },
                      shape);
}

double OsseProfile::coverage_at(double p) const {
    const double c = guide->depth_absolute ? guide->depth : guide->depth * L;
    const double start = extension_length + slot_length, u = (c + start) / (start + L);
    const double k_p = k.at(p), r_k = k_p * r0;
    const double v = guide->distance_at(p) - h.at(p) * 0.001 * std::sin(half_turn * u) - (1.0 - k_p) * r0 -
                     termination(s.at(p), n.at(p), q.at(p), L, c);
    if (!(v > 0.0))
        return not_a_number;
    const double w = (v * v - r_k * r_k - 2.0 * r_k * c * tan_deg(a0.at(p))) / (c * c);
    return w > 0.0 ? std::atan(std::sqrt(w)) * 57.29577951308232 : not_a_number;
}

OsseCurve::OsseCurve(const OsseProfile& profile, double p)
    : extension_length_(profile.extension_length), extension_slope_(tan_deg(profile.extension_angle)),
      tan_a_(tan_deg(profile.guide ? profile.coverage_at(p) : profile.a.at(p))), tan_a0_(tan_deg(profile.a0.at(p))),
      k_(profile.k.at(p)), s_(profile.s.at(p)), n_(profile.n.at(p)), q_(profile.q.at(p)), L_(profile.L),
      r0_(profile.r0), slot_length_(profile.slot_length), osse_start_(profile.extension_length + profile.slot_length),
      h_(profile.h.at(p) * 0.001) {
    if (profile.turn != 0.0) {
        turn_cos_ = std::cos(profile.turn * degree);
        turn_sin_ = std::sin(profile.turn * degree);
    }
    if (const auto& morph = profile.morph) {
        const double in_slot = profile.slot_length / (profile.L + profile.slot_length);
        fixed_part_ =
            profile.morph_in_slot || std::isnan(in_slot) ? morph->fixed_part : std::max(morph->fixed_part, in_slot);
        const double natural = point(L_ + osse_start_, 1.0).y;
        const double target = morph->target_radius_at(p, morph->width / 2.0, morph->height / 2.0);
        amplitude_ = (morph->allow_shrink || std::isnan(natural) ? target : std::max(target, natural)) - natural;
        morph_ = morph;
    }
}

double OsseCurve::morph_weight(double x) const {
    if (!morph_ || fixed_part_ >= x)
        return 0.0;
    const double along = std::max((x - fixed_part_) / std::max(1.0 - fixed_part_, 1e-9), 0.0);
    return amplitude_ * std::pow(std::min(along, 1.0), morph_->rate);
}

Vec2 OsseCurve::point(double a, double u) const {
    const double e = extension_length_;
    Vec2 wall;
    if (a < e) {
        wall = {a, r0_ - (e - a) * extension_slope_};
    } else if (a < osse_start_) {
        wall = {a, r0_ + morph_weight((a - e) / (slot_length_ + L_))};
    } else {
        const double t = std::min(a - osse_start_, L_);
        const double r_osse = (1.0 - k_) * r0_ +
                              std::sqrt(t * t * tan_a_ * tan_a_ + 2.0 * k_ * r0_ * t * tan_a0_ + squared(k_ * r0_)) +
                              termination(s_, n_, q_, L_, t);
        double z_rel = t, r = r_osse;
        if (turn_sin_ != 0.0 || std::isnan(turn_sin_)) {
            z_rel = t * turn_cos_ - turn_sin_ * (r_osse - r0_);
            r = (r_osse - r0_) * turn_cos_ + t * turn_sin_ + r0_;
        }
        wall = {osse_start_ + z_rel, r + morph_weight((t + slot_length_) / (L_ + slot_length_))};
    }
    wall.y += std::sin(half_turn * u) * h_;
    return wall;
}

Vec2 OsseCurve::point_at(double u) const {
    const double along = std::clamp(u, 0.0, 1.0);
    return point((extension_length_ + slot_length_ + L_) * along, along);
}

std::vector<double> check_angles(Symmetry symmetry, std::size_t steps) {
    const Sector sector = Sector::of(symmetry);
    std::vector<double> angles;
    for (std::size_t i = 0; i <= sector.quarters * steps; ++i)
        angles.push_back(sector.start + static_cast<double>(i) * quarter_turn / static_cast<double>(steps));
    std::ranges::rotate(angles, std::ranges::find_if(angles, [](double p) { return p >= 0.0; }));
    return angles;
}

Status check_osse_profile(const OsseProfile& profile) {
    if (!is_positive(profile.L))
        return fail("L, the depth, must be positive");
    if (!is_positive(profile.r0))
        return fail("r0, the throat's radius, must be positive");
    if (!is_zero_or_more(profile.extension_length) || !is_finite(profile.extension_angle) ||
        !(std::abs(profile.extension_angle) < 90.0))
        return fail("the throat's extension needs a length of 0 or more and a half-angle within 90°");
    if (!(profile.r0 > tan_deg(profile.extension_angle) * profile.extension_length))
        return fail("the throat's extension narrows to nothing: {:.1} mm at {:.1}° from an r0 of {:.1} mm",
                    profile.extension_length * 1000.0, profile.extension_angle, profile.r0 * 1000.0);
    if (!is_zero_or_more(profile.slot_length))
        return fail("the slot's length must be 0 or more");
    if (!is_finite(profile.turn) || !(std::abs(profile.turn) < 90.0))
        return fail("the turn (Rot) stays within 90°");
    if (profile.morph)
        if (Status morph = profile.morph->check(); !morph)
            return morph;
    if (profile.guide)
        if (Status guide = profile.guide->check(profile.L); !guide)
            return guide;
    for (const auto& [name, parameter] : all_parameters(profile))
        if (const auto names = parameter->expression.names_without_value(); !names.empty())
            return fail("{}: “{}” has no value", name, *names.begin());
    const auto code = contour_symmetry(profile);
    if (!code)
        return fail(code.error());
    if (Status ranges = check_ranges(profile, *code); !ranges)
        return ranges;
    if (profile.guide) {
        const auto checked = check_turn_contour([&](double p) { return profile.coverage_at(p); });
        if (const auto* fault = std::get_if<ContourFault>(&checked))
            return fail(fault->message("the guiding curve's coverage", "°"));
    }
    return check_wall(profile, *code);
}

} // namespace korvel::mesh
