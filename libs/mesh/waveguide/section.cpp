#include "mesh/waveguide/section.h"

#include "base/format.h"
#include "base/overloaded.h"
#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"

#include <algorithm>

namespace korvel::mesh {
namespace {

using Formula = Section::Formula;
using Superformula = Section::Superformula;

double superellipse(double exponent, double theta) {
    return std::pow(std::pow(std::abs(std::cos(theta)), exponent) + std::pow(std::abs(std::sin(theta)), exponent),
                    -1.0 / exponent);
}

double superformula(const Superformula& shape, double theta) {
    const double quarter = shape.m * theta / 4.0;
    return std::pow(std::pow(std::abs(std::cos(quarter)), shape.n2) + std::pow(std::abs(std::sin(quarter)), shape.n3),
                    -1.0 / shape.n1);
}

/// Whether the superformula is its own mirror image in both planes, so that a quarter turn describes it.
bool keeps_both_planes(const Superformula& shape) {
    const double whole = std::round(shape.m);
    if (std::abs(shape.m - whole) > 1e-9 * std::max(std::abs(whole), 1.0))
        return true;
    const long lobes = std::lround(whole);
    const long rest = ((lobes % 4) + 4) % 4;
    return rest == 0 || (rest == 2 && shape.n2 == shape.n3) || (rest % 2 == 1 && shape.n2 != shape.n3);
}

/// The shape's own radius at θ.
double shape_radius(const Section::Shape& shape, double theta) {
    return std::visit(Overloaded{
                          [](const Section::Ellipse&) { return 1.0; },
                          [&](const Section::Superellipse& s) { return superellipse(s.exponent, theta); },
                          [&](const Superformula& s) { return superformula(s, theta); },
                          [&](const Formula& f) {
                              const auto* tree = std::get_if<Expression>(&f.expression);
                              return tree ? tree->eval(theta) : not_a_number;
                          },
                      },
                      shape);
}

/// Whether the shape is read at the angle folded into the first quadrant.
bool is_folded(const Section::Shape& shape) {
    if (const auto* formula = std::get_if<Formula>(&shape))
        return formula->full_turn != 1;
    if (const auto* s = std::get_if<Superformula>(&shape))
        return keeps_both_planes(*s);
    return true;
}

double along(const Section::Shape& shape, double angle) {
    return is_folded(shape) ? folded_angle(angle) : angle;
}

Status samples_positive(const Section::Shape& shape, bool whole) {
    const double span = whole ? whole_turn : quarter_turn;
    const std::size_t steps = whole ? 360 : 90;
    for (const double theta : even_steps(0.0, span, steps))
        if (const double value = shape_radius(shape, theta); !is_positive(value))
            return fail("the section is not positive at {:.1}° ({})", degrees(theta), value);
    return {};
}

} // namespace

std::pair<double, double> Section::normalisers() const {
    if (const auto* s = std::get_if<Superellipse>(&shape))
        return {std::pow(std::pow(0.0, s->exponent) + 1.0, -1.0 / s->exponent),
                std::pow(std::pow(std::cos(quarter_turn), s->exponent) + 1.0, -1.0 / s->exponent)};
    return {shape_radius(shape, 0.0), shape_radius(shape, quarter_turn)};
}

double Section::relative_radius(double angle) const {
    const double theta = along(shape, angle);
    const auto [s0, s90] = normalisers();
    return shape_radius(shape, theta) / (s0 * squared(std::cos(theta)) + s90 * squared(std::sin(theta)));
}

double Section::stretched_radius(double r1, double r2, double angle) const {
    const double folded = along(shape, angle);
    const auto [s0, s90] = normalisers();
    const double theta1 = std::atan2(r1 * std::sin(folded), r2 * std::cos(folded));
    const double theta = std::atan2(s90 * std::sin(theta1), s0 * std::cos(theta1));
    return shape_radius(shape, theta) * std::hypot(std::cos(theta) / s0, std::sin(theta) / s90) *
           std::hypot(r1 * std::cos(theta1), r2 * std::sin(theta1));
}

Status check_section(const Section& section) {
    return std::visit(Overloaded{
                          [](const Section::Ellipse&) -> Status { return {}; },
                          [&](const Section::Superellipse& s) -> Status {
                              if (!is_positive(s.exponent))
                                  return fail("a superellipse's exponent must be positive");
                              return samples_positive(section.shape, false);
                          },
                          [&](const Superformula& s) -> Status {
                              if (!std::isfinite(s.m) || !std::isfinite(s.n1) || !std::isfinite(s.n2) ||
                                  !std::isfinite(s.n3) || s.n1 == 0.0)
                                  return fail("a superformula's numbers must be finite, n1 not zero");
                              return samples_positive(section.shape, !keeps_both_planes(s));
                          },
                          [&](const Formula& f) -> Status {
                              if (const auto* error = std::get_if<std::string>(&f.expression))
                                  return fail("{}: {}", f.text, *error);
                              return samples_positive(section.shape, f.full_turn == 1);
                          },
                      },
                      section.shape);
}

Status check_sections(const std::vector<Section>& sections) {
    double previous = 0.0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const double place = sections[i].place;
        if (!(previous < place && place <= 1.0))
            return fail("section profile {}: its place must be past the throat and the profile before, and no "
                        "further than the mouth",
                        i + 1);
        if (Status valid = check_section(sections[i]); !valid)
            return fail("section profile {}: {}", i + 1, valid.error());
        previous = place;
    }
    return {};
}

double blend_sections(const std::vector<Section>& sections, double u, FunctionRef<double(double)> base, double r1,
                      double r2, double angle) {
    if (sections.empty())
        return base(angle);
    const auto value_of = [&](const Section& section) {
        return section.relative ? section.relative_radius(angle) * base(angle)
                                : section.stretched_radius(r1, r2, angle);
    };
    const auto k =
        static_cast<std::size_t>(std::ranges::upper_bound(sections, u, {}, &Section::place) - sections.begin());
    if (k == sections.size())
        return value_of(sections.back());
    const double w0 = k == 0 ? 0.0 : sections[k - 1].place;
    const double s = std::clamp((u - w0) / (sections[k].place - w0), 0.0, 1.0);
    const double smooth = s * s * s * (s * (6.0 * s - 15.0) + 10.0);
    const double previous = k == 0 ? base(angle) : value_of(sections[k - 1]);
    if (smooth <= 0.0)
        return previous;
    return (1.0 - smooth) * previous + smooth * value_of(sections[k]);
}

} // namespace korvel::mesh
