#include "app/filters/blend_taps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace korvel::app {
namespace {

using dsp::Complex;

constexpr std::size_t no_taps_serve = std::numeric_limits<std::size_t>::max();
constexpr std::size_t longest_searched = std::size_t{1} << 24; // Far past any FIR's taps.

/// The k-th coefficient of (1 - x)^-s, Γ(k + s) / (Γ(s) k!), for s above 0.
double rising_coefficient(double s, double k) {
    return std::exp(std::lgamma(k + s) - std::lgamma(s) - std::lgamma(k + 1.0));
}

/// A pole of the prototype with its multiplicity and its weight in the impulse's tail: the magnitude of the rest of H
/// at it, |k| Π |1 - z/a| / Π |1 - b/a|^m over the other poles b.
struct Pole {
    Complex at;
    int multiplicity = 1;
    double rest = 0.0;
};

/// |H(x)| for H(x) = k Π (1 - z/x) / Π (1 - a/x), the form in the unit delay 1/x.
double magnitude_at(const dsp::ZeroPoleGain& filter, Complex x) {
    double magnitude = std::abs(filter.gain);
    for (const double zero : filter.zeros)
        magnitude *= std::abs(1.0 - zero / x);
    for (const Complex& pole : filter.poles)
        magnitude /= std::abs(1.0 - pole / x);
    return magnitude;
}

std::vector<Pole> distinct_poles(const dsp::ZeroPoleGain& filter) {
    std::vector<Pole> poles;
    for (const Complex& pole : filter.poles) {
        const auto same = std::ranges::find_if(poles, [&](const Pole& known) {
            return std::abs(known.at - pole) <= 1e-9 * std::max(1.0, std::abs(pole));
        });
        if (same != poles.end())
            ++same->multiplicity;
        else
            poles.push_back({.at = pole});
    }
    for (Pole& pole : poles) {
        pole.rest = std::abs(filter.gain);
        for (const double zero : filter.zeros)
            pole.rest *= std::abs(1.0 - zero / pole.at);
        for (const Pole& other : poles)
            if (&other != &pole)
                pole.rest /= std::pow(std::abs(1.0 - other.at / pole.at), other.multiplicity);
    }
    return poles;
}

/// One side's decaying term from one pole: constant × a^k × k^(s - 1) / Γ(s).
struct Mode {
    Complex at;
    double exponent;
    double constant;
};

/// The most that the terms of `modes` from index `from` on add to the response at angle `angle`: for each, its
/// coefficient there times the geometric sum of a^k e^(-iωk), whose ratio grows by (k + s) / (k + 1) when s > 1.
double modes_tail(std::span<const Mode> modes, std::size_t from, double angle) {
    const auto k = static_cast<double>(std::max<std::size_t>(from, 1));
    const Complex turn = std::polar(1.0, -angle);
    double sum = 0.0;
    for (const Mode& mode : modes) {
        const double radius = std::abs(mode.at);
        const double grow = mode.exponent > 1.0 ? (k + mode.exponent) / (k + 1.0) : 1.0;
        if (radius * grow >= 1.0)
            return std::numeric_limits<double>::infinity();
        sum += mode.constant * rising_coefficient(mode.exponent, k) * std::pow(radius, k) /
               std::abs(1.0 - mode.at * grow * turn);
    }
    return sum;
}

/// The zeros that sit at one point of the unit circle, 1 (0 Hz) or -1 (half the rate). Their fractional phase jumps
/// there, where their magnitude vanishes to the order N: the impulse gets a tail of |G| |sin(qNπ)| N! / (π k^(N + 1))
/// after its time zero, G the rest of H at that point (before it, the pre-response's integrals hold it whole).
struct UnitZeros {
    double at;
    int count = 0;
    double jump = 0.0;
};

UnitZeros unit_zeros(const dsp::ZeroPoleGain& filter, double at, double q) {
    UnitZeros zeros{.at = at, .count = static_cast<int>(std::ranges::count(filter.zeros, at))};
    if (zeros.count == 0)
        return zeros;
    double rest = std::abs(filter.gain);
    for (const double zero : filter.zeros)
        if (zero != at)
            rest *= std::abs(1.0 - zero / at);
    for (const Complex& pole : filter.poles)
        rest /= std::abs(1.0 - pole / at);
    zeros.jump = rest * std::abs(std::sin(q * zeros.count * std::numbers::pi)) * std::tgamma(zeros.count + 1.0) /
                 std::numbers::pi;
    return zeros;
}

/// What the zeros' tail from `from` on adds at `angle`: a decreasing tail a_k = k^-(N + 1) from k on
/// adds no more than its sum, k^-N / N + a_k, nor than a_k times the largest partial sum of e^(-iωk),
/// 1 / |sin((ω - θ) / 2)| for the zeros at the angle θ (Abel's summation), which is the less once k passes about
/// 1 / (N |ω - θ|).
double unit_zeros_tail(const UnitZeros& zeros, std::size_t from, double angle) {
    if (zeros.count == 0)
        return 0.0;
    const double n = zeros.count;
    const double from_zeros = zeros.at > 0.0 ? std::abs(std::sin(angle / 2.0)) : std::abs(std::cos(angle / 2.0));
    const auto k = static_cast<double>(std::max<std::size_t>(from, 1));
    const double first = std::pow(k, -(n + 1.0));
    return zeros.jump * std::min(std::pow(k, -n) / n + first, first / from_zeros);
}

/// A point where the anticausal factor H(x)^q of the blend (x = e^(iω), the unit advance) stops being analytic: 1/z
/// for a zero z of H, 1/a for a pole a, with the power that the factor is raised to, q or -q for each.
struct BranchPoint {
    Complex at;
    double power;
};

/// F(x) = H(1/x)^p H(x)^q at x, with the factors of H(x)^q whose cut passes through x taken by their size.
Complex cut_value(const dsp::ZeroPoleGain& filter, double p, double q, Complex x) {
    const auto factor_log = [&](Complex root) {
        const Complex u = 1.0 - root * x;
        // On its cut 1 - cx is negative: both sides' values have its size.
        return u.real() < 0.0 && std::abs(u.imag()) <= 1e-9 * std::abs(u) ? Complex(std::log(-u.real()), 0.0)
                                                                          : std::log(u);
    };
    Complex log_value = (p + q) * std::log(std::abs(filter.gain));
    for (const double zero : filter.zeros)
        log_value += p * std::log(1.0 - zero / x) + q * factor_log(zero);
    for (const Complex& pole : filter.poles)
        log_value -= p * std::log(1.0 - pole / x) + q * factor_log(pole);
    return std::exp(log_value);
}

/// The blend's response before its time zero, b[-k] for k >= 1, is b[-k] = (1 / 2πi) ∮ F(x) x^(-k-1) dx over the unit
/// circle, F(x) = H(1/x)^p H(x)^q. Moved outward, the circle leaves the integrals of F's jumps along the cuts of
/// H(x)^q, rays from its branch points outward: where the powers of the branch points passed on a ray at the angle θ
/// add to S, F jumps by -2i sin(πS) R, for R the value of F with the factors cut there taken by their size. So what
/// the taps leave out from k = K on is, at ω,
///     -(1/π) Σ over rays ∫ sin(πS) R(e^(σ + iθ)) u^K / (1 - u) dσ,  u = e^(i(ω - θ) - σ),
/// which this sums whole, phases and all: its far asymptote would overstate it wherever K spans no more than a few
/// times the spacing of the poles, as a blend near minimum phase does. The integrals run in σ on nodes log-spaced from
/// each end of each stretch between branch points, where R vanishes or grows as a power of the distance (an
/// integrable one, as q < 1/2), with that power's integral for the piece nearer than the last node.
class PreResponse {
public:
    PreResponse(const dsp::ZeroPoleGain& filter, double p, double q, std::span<const double> angles)
        : angles_(angles.begin(), angles.end()) {
        std::vector<BranchPoint> points;
        for (const double zero : filter.zeros)
            if (zero != 0.0)
                points.push_back({1.0 / Complex(zero), q});
        for (const Complex& pole : filter.poles)
            if (pole != 0.0)
                points.push_back({1.0 / pole, -q});
        std::ranges::sort(points, {}, [](const BranchPoint& point) { return std::abs(point.at); });
        std::vector<bool> done(points.size(), false);
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (done[i])
                continue;
            const double theta = std::arg(points[i].at);
            // The branch points on this ray, from the unit circle outward, coincident ones merged.
            std::vector<BranchPoint> ray;
            for (std::size_t j = i; j < points.size(); ++j) {
                if (done[j] || std::abs(std::remainder(std::arg(points[j].at) - theta, 2.0 * std::numbers::pi)) > 1e-9)
                    continue;
                done[j] = true;
                const double radius = std::abs(points[j].at);
                if (!ray.empty() && std::abs(radius - std::abs(ray.back().at)) <= 1e-12 * radius)
                    ray.back().power += points[j].power;
                else
                    ray.push_back({std::polar(radius, theta), points[j].power});
            }
            add_ray(filter, p, q, angles, theta, ray);
        }
    }

    /// What the taps before time zero from k = `from` on add to the blend's response at each angle, into `tails`.
    void tails(std::size_t from, std::span<Complex> tails) const {
        const auto k = static_cast<double>(from);
        const std::size_t count = angles_.size();
        std::ranges::fill(tails, 0.0);
        std::size_t node = 0;
        for (const Ray& ray : rays_) {
            on_ray_.assign(count, 0.0);
            for (; node < ray.nodes_end; ++node) {
                const double decay = std::exp(-k * sigmas_[node]);
                const Complex* weights = &weights_[node * count];
                for (std::size_t i = 0; i < count; ++i)
                    on_ray_[i] += weights[i] * decay;
            }
            // u^K = e^(iωK) e^(-iθK) e^(-σK): the first is common to every ray, and each angle is taken modulo 2π
            // before it is multiplied out.
            const Complex turn = std::polar(1.0, std::remainder(-ray.theta * k, 2.0 * std::numbers::pi));
            for (std::size_t i = 0; i < count; ++i)
                tails[i] += on_ray_[i] * turn;
        }
        for (std::size_t i = 0; i < count; ++i)
            tails[i] *= std::polar(1.0, std::remainder(angles_[i] * k, 2.0 * std::numbers::pi));
    }

private:
    struct Ray {
        double theta;
        std::size_t nodes_end;
    };

    void add_ray(const dsp::ZeroPoleGain& filter, double p, double q, std::span<const double> angles, double theta,
                 std::span<const BranchPoint> ray) {
        constexpr double farthest = 30.0; // e^(-σK) is below e^-30 past it.
        std::vector<Complex> turns;       // e^(i(ω - θ)) at each angle.
        for (const double angle : angles)
            turns.push_back(std::polar(1.0, angle - theta));
        const auto value_at = [&](double sigma) { return cut_value(filter, p, q, std::polar(std::exp(sigma), theta)); };
        double power = 0.0;
        for (std::size_t j = 0; j < ray.size(); ++j) {
            power += ray[j].power;
            const double jump = -std::sin(std::numbers::pi * power) / std::numbers::pi;
            if (std::abs(jump) < 1e-15)
                continue;
            const double from = std::log(std::abs(ray[j].at));
            const double to = j + 1 < ray.size() ? std::log(std::abs(ray[j + 1].at)) : from + farthest;
            const double middle = j + 1 < ray.size() ? 0.5 * (from + to) : to;
            // From the branch point at `from` outward to the middle, and from the next one inward to it.
            add_stretch(value_at, turns, from, middle - from, 1.0, ray[j].power, jump);
            if (j + 1 < ray.size())
                add_stretch(value_at, turns, to, to - middle, -1.0, ray[j + 1].power, jump);
        }
        rays_.push_back({theta, sigmas_.size()});
    }

    /// Nodes at σ = `end` + `direction` δ for δ log-spaced from `length` down to the nearest, R growing as the power
    /// `local_power` of the distance at `end`.
    template <class ValueAt>
    void add_stretch(const ValueAt& value_at, std::span<const Complex> turns, double end, double length,
                     double direction, double local_power, double jump) {
        constexpr double nearest = 1e-7;                  // Far inside any scale of R or of e^(-σK).
        constexpr double step = std::numbers::ln10 / 4.0; // Four nodes a decade of the distance.
        if (!(length > 10.0 * nearest))
            return;
        const int nodes = static_cast<int>(std::ceil(std::log(length / nearest) / step)) + 1;
        const double h = std::log(length / nearest) / (nodes - 1);
        for (int i = 0; i < nodes; ++i) {
            const double delta = length * std::exp(-h * i);
            const double sigma = end + direction * delta;
            double weight = (i == 0 || i == nodes - 1 ? 0.5 : 1.0) * h * delta;
            if (i == nodes - 1)
                weight += delta / (local_power + 1.0);
            const Complex value = jump * weight * value_at(sigma);
            sigmas_.push_back(sigma);
            const double shrink = std::exp(-sigma);
            for (const Complex turn : turns) {
                const Complex denominator = 1.0 - shrink * turn;
                weights_.push_back(value * std::conj(denominator) / std::norm(denominator));
            }
        }
    }

    std::vector<double> angles_;
    std::vector<Ray> rays_;
    std::vector<double> sigmas_;
    std::vector<Complex> weights_; // Node by node, angle by angle.
    mutable std::vector<Complex> on_ray_;
};

/// The first and second derivatives in ω of the blend's log spectrum, log(H^p conj(H)^q), at `angle`; each factor
/// (1 - x e^(-iω)) of H adds i u / (1 - u) and u / (1 - u)² for u = x e^(-iω).
struct LogSlopes {
    double first;
    double second; // Of the spectrum itself over it: |L'' + L'²|.
};

LogSlopes log_slopes(const dsp::ZeroPoleGain& filter, double p, double q, double angle) {
    const Complex turn = std::polar(1.0, -angle);
    Complex first = 0.0;
    Complex second = 0.0;
    const auto add = [&](Complex root, double sign) {
        const Complex u = root * turn;
        first += sign * Complex(0.0, 1.0) * u / (1.0 - u);
        second += sign * u / ((1.0 - u) * (1.0 - u));
    };
    for (const double zero : filter.zeros)
        add(zero, 1.0);
    for (const Complex& pole : filter.poles)
        add(pole, -1.0);
    const Complex blend_first = p * first + q * std::conj(first);
    const Complex blend_second = p * second + q * std::conj(second);
    return {.first = std::abs(blend_first), .second = std::abs(blend_second + blend_first * blend_first)};
}

/// The taps before the blend's time zero, as the design places it.
std::size_t taps_before(std::size_t taps, double causality) {
    return static_cast<std::size_t>(std::lround((1.0 - causality) * static_cast<double>(taps) / 2.0)) + 1;
}

/// The head's Kaiser window (β = 1 - causality) at time zero, and its slope and curvature there, per tap.
struct HeadTaper {
    double value;
    double slope;
    double curvature;
};

HeadTaper head_taper(std::size_t taps, double causality) {
    const double beta = 1.0 - causality;
    const double per_tap = 2.0 / static_cast<double>(taps - 1);
    const double t = std::min(0.0, static_cast<double>(taps_before(taps, causality)) * per_tap - 1.0);
    const double x = std::sqrt(std::max(0.0, 1.0 - t * t));
    const double y = beta * x;
    const double i0 = std::cyl_bessel_i(0.0, y);
    const double i1 = std::cyl_bessel_i(1.0, y);
    // I1(βx) / x and (βx I0(βx) - 2 I1(βx)) / x³ from their series where x vanishes.
    const double i1_over_x = x > 1e-4 ? i1 / x : beta / 2.0;
    const double bend = x > 1e-4 ? (y * i0 - 2.0 * i1) / (x * x * x) : beta * beta * beta / 8.0;
    const double scale = beta / std::cyl_bessel_i(0.0, beta);
    return {.value = i0 / std::cyl_bessel_i(0.0, beta),
            .slope = std::abs(scale * t * i1_over_x) * per_tap,
            .curvature = std::abs(scale * (t * t * bend - i1_over_x)) * per_tap * per_tap};
}

/// The blend's response at `angle`: the prototype's magnitude with the fraction `causality` of its minimum phase, in
/// which each factor 1 - r e^(-iω) turns by its own angle (within a quarter turn, as no root lies outside the circle).
Complex blend_response(const dsp::ZeroPoleGain& filter, double causality, double angle) {
    const Complex turn = std::polar(1.0, -angle);
    double phase = 0.0;
    for (const double zero : filter.zeros)
        phase += std::arg(1.0 - zero * turn);
    for (const Complex& pole : filter.poles)
        phase -= std::arg(1.0 - pole * turn);
    return std::polar(magnitude_at(filter, std::polar(1.0, angle)), causality * phase);
}

} // namespace

std::size_t least_blend_taps(const dsp::ZeroPoleGain& filter, double causality, std::span<const double> angles,
                             double tolerance) {
    const double p = (1.0 + causality) / 2.0;
    const double q = (1.0 - causality) / 2.0;
    std::vector<Mode> after;
    for (const Pole& pole : distinct_poles(filter)) {
        // Past time zero, H^p's pole a weighted by H(1/w)^q there.
        const double mirrored = magnitude_at(filter, 1.0 / pole.at);
        after.push_back({pole.at, pole.multiplicity * p, std::pow(pole.rest, p) * std::pow(mirrored, q)});
    }
    const PreResponse before(filter, p, q, angles);
    std::vector<Complex> before_tails(angles.size());
    const UnitZeros at_dc = unit_zeros(filter, 1.0, q);
    const UnitZeros at_nyquist = unit_zeros(filter, -1.0, q);
    std::vector<Complex> responses;
    std::vector<LogSlopes> slopes;
    for (const double angle : angles) {
        responses.push_back(blend_response(filter, causality, angle));
        slopes.push_back(log_slopes(filter, p, q, angle));
    }
    // What the taps leave out before time zero is known to a few per cent: the nodes of its integrals are a quarter of
    // a decade apart, and the design samples the blend's spectrum at four times its taps, where these integrals take
    // all of it. Within that doubt it may move the response either way.
    constexpr double pre_response_doubt = 0.05;
    // The response may rise by 1 / (1 - tolerance) as it may fall by 1 - tolerance: by as many dB.
    const double lowest = 1.0 - tolerance;
    const double highest = 1.0 / lowest;

    // Whether the design's magnitude stays within those of the blend's: what the taps leave out before time zero is
    // known whole, phase and all; what they leave out after it, and what the taper changes, move it by no more than
    // their bounds, either way.
    const auto keeps = [&](std::size_t taps) {
        const std::size_t head = taps_before(taps, causality);
        // The last tap, as the first, is the windows' zero.
        const std::size_t end = taps - std::min(taps, head + 1);
        const HeadTaper taper = head_taper(taps, causality);
        before.tails(head, before_tails);
        for (std::size_t i = 0; i < angles.size(); ++i) {
            const double angle = angles[i];
            const double level = std::abs(responses[i]);
            const double kept = std::abs(1.0 - before_tails[i] / responses[i]);
            const double after_tails = modes_tail(after, end, angle) + unit_zeros_tail(at_dc, end, angle) +
                                       unit_zeros_tail(at_nyquist, end, angle);
            const double tapered =
                (taper.slope * slopes[i].first + 0.5 * taper.curvature * slopes[i].second) / taper.value;
            const double bound = after_tails / level + tapered + pre_response_doubt * std::abs(before_tails[i]) / level;
            if (!(kept + bound <= highest && kept - bound >= lowest))
                return false;
        }
        return true;
    };

    // Odd lengths, as the design's window has; doubled until enough, then halved between.
    std::size_t lo = 1;
    std::size_t hi = 3;
    while (!keeps(hi)) {
        if (hi >= longest_searched)
            return no_taps_serve;
        lo = hi;
        hi = 2 * hi + 1;
    }
    while (hi - lo > 2) {
        const std::size_t mid = ((lo + hi) / 2) | 1;
        (keeps(mid) ? hi : lo) = mid;
    }
    return hi;
}

} // namespace korvel::app
