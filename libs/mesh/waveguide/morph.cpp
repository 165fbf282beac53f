#include "mesh/waveguide/morph.h"

#include "base/contract.h"
#include "mesh/geometry/numbers.h"

#include <algorithm>
#include <cmath>

namespace korvel::mesh {

double Morph::target_radius_at(double p, double half_width, double half_height) const {
    const double a = half_width, b = half_height, c = std::abs(std::cos(p)), s = std::abs(std::sin(p));
    switch (target) {
    case MorphTarget::Circle: return max_of(a, b);
    case MorphTarget::Superellipse: {
        const double e = std::clamp(exponent, 2.0, 16.0);
        return std::pow(std::pow(c / a, e) + std::pow(s / b, e), -1.0 / e);
    }
    case MorphTarget::RoundedRectangle: break;
    }
    require(std::min(a, b) >= 0.0, "a target outline of sizes 0 or more");
    const double rc = std::clamp(corner_radius, 0.0, std::min(a, b)), dy = b - rc, dx = a - rc;
    if (c != 0.0 && dy >= s * a / c)
        return a / c;
    if (s != 0.0 && dx >= c * b / s)
        return b / s;
    const double l = s * dy + c * dx;
    return std::sqrt(std::max(rc * rc - (dy * dy + dx * dx) + l * l, 0.0)) + l;
}

Status Morph::check() const {
    const auto zero_or_positive = [](double value) { return value == 0.0 || is_positive(value); };
    if (!zero_or_positive(width) || !zero_or_positive(height) || !zero_or_positive(corner_radius))
        return fail("the morph's width, height and corners are zero or more");
    if (!is_within(fixed_part, 0.0, 1.0))
        return fail("the morph's fixed part is from 0 to 1");
    if (!zero_or_positive(rate))
        return fail("the morph's rate is zero or more");
    if (target == MorphTarget::Superellipse && !is_within(exponent, 2.0, 16.0))
        return fail("the superellipse's exponent is from 2 to 16");
    return {};
}

} // namespace korvel::mesh
