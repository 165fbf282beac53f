#include "mesh/waveguide/contour.h"

#include "base/format.h"
#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"

#include <algorithm>
#include <numeric>

namespace korvel::mesh {
namespace {

constexpr std::size_t sample_count = 360;
constexpr std::size_t intervals_examined = 8;
constexpr std::size_t settling_step = 12;
constexpr std::size_t most_steps = 43;
constexpr std::array closure_angles{0.3711, 1.2345, 2.4531, 3.7019, 4.9173, 5.8111};

double sample_angle(std::size_t i) {
    return static_cast<double>(i) * whole_turn / sample_count;
}

bool equal_samples(double a, double b) {
    return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

/// Bisects the interval of sample i toward its largest change; a jump when the change does not shrink with it.
std::optional<ContourFault> examine_interval(FunctionRef<double(double)> f, const std::vector<double>& s, std::size_t i,
                                             double tolerance) {
    double low = sample_angle(i), high = sample_angle(i + 1), fa = s[i], fb = s[i + 1];
    std::vector<double> jumps{std::abs(fb - fa)};
    for (std::size_t step = 1;; ++step) {
        const double middle = (low + high) / 2.0;
        if (!(middle > low && middle < high))
            break;
        const double fm = f(middle);
        if (!is_finite(fm))
            return ContourFault{ContourFault::Kind::NotANumber, middle};
        if (std::abs(fm - fa) >= std::abs(fb - fm))
            high = middle, fb = fm;
        else
            low = middle, fa = fm;
        jumps.push_back(std::abs(fb - fa));
        if (step == settling_step ? 0.25 * jumps[0] > jumps[settling_step] : step > most_steps)
            break;
    }
    const std::size_t k = jumps.size() - 1;
    if (k > settling_step && jumps[k] > tolerance && jumps[k] > 0.5 * jumps[k - settling_step])
        return ContourFault{ContourFault::Kind::Jump, low, fa, fb};
    return std::nullopt;
}

} // namespace

std::string ContourFault::message(std::string_view name, std::string_view unit) const {
    const double at_deg = degrees(p);
    switch (kind) {
    case Kind::NotANumber: return sformat("{} is not a number at p = {:.0}°", name, at_deg);
    case Kind::NoClosure:
        return sformat("{} must come back to itself after a whole turn, for the contour to close: {:.4}{} at p = "
                       "{:.0}°, {:.4}{} a turn further",
                       name, a, unit, at_deg, b, unit);
    case Kind::Jump: break;
    }
    return sformat("{} jumps at p = {:.1}°, from {:.4}{} to {:.4}{}: the contour must be continuous", name, at_deg, a,
                   unit, b, unit);
}

Symmetry symmetry_code(const std::vector<double>& s) {
    bool about_zero = true, about_quarter = true;
    for (std::size_t i = 0; i <= sample_count / 2 && about_zero; ++i)
        about_zero = equal_samples(s[i], s[sample_count - i]);
    for (std::size_t k = 0; k < sample_count && about_quarter; ++k)
        about_quarter = equal_samples(s[k], s[(540 - k) % sample_count]);
    return static_cast<Symmetry>((about_zero ? 0 : 2) + (about_quarter ? 0 : 1));
}

std::variant<Symmetry, ContourFault> check_turn_contour(FunctionRef<double(double)> f) {
    std::vector<double> s;
    for (std::size_t i = 0; i <= sample_count; ++i) {
        s.push_back(f(sample_angle(i)));
        if (!is_finite(s.back()))
            return ContourFault{ContourFault::Kind::NotANumber, sample_angle(i)};
    }
    double largest = 1.0;
    for (const double value : s)
        largest = std::max(largest, std::abs(value));
    const double tolerance = 1e-9 * largest;

    for (const double theta : closure_angles) {
        const double a = f(theta), b = f(theta + whole_turn);
        if (!is_finite(b))
            return ContourFault{ContourFault::Kind::NotANumber, theta + whole_turn};
        if (std::abs(b - a) > tolerance)
            return ContourFault{ContourFault::Kind::NoClosure, theta, a, b};
    }

    std::vector<std::size_t> intervals(sample_count);
    std::iota(intervals.begin(), intervals.end(), 0);
    std::ranges::stable_sort(intervals, std::greater{}, [&](std::size_t i) { return std::abs(s[i + 1] - s[i]); });
    for (std::size_t rank = 0; rank < intervals_examined; ++rank)
        if (const auto fault = examine_interval(f, s, intervals[rank], tolerance))
            return *fault;
    return symmetry_code(s);
}

Symmetry combine_symmetry(Symmetry a, Symmetry b) {
    return static_cast<Symmetry>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

} // namespace korvel::mesh
