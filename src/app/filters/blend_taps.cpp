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
/// on each side, G the rest of H at that point.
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

/// What the zeros' tails past `end` and before `start` add at `angle`: a decreasing tail a_k = k^-(N + 1) from k on
/// adds no more than its sum, k^-N / N + a_k, nor than a_k times the largest partial sum of e^(-iωk),
/// 1 / |sin((ω - θ) / 2)| for the zeros at the angle θ (Abel's summation), which is the less once k passes about
/// 1 / (N |ω - θ|).
double unit_zeros_tail(const UnitZeros& zeros, std::size_t end, std::size_t start, double angle) {
    if (zeros.count == 0)
        return 0.0;
    const double n = zeros.count;
    const double from_zeros = zeros.at > 0.0 ? std::abs(std::sin(angle / 2.0)) : std::abs(std::cos(angle / 2.0));
    const auto tail = [&](std::size_t from) {
        const auto k = static_cast<double>(std::max<std::size_t>(from, 1));
        const double first = std::pow(k, -(n + 1.0));
        return std::min(std::pow(k, -n) / n + first, first / from_zeros);
    };
    return zeros.jump * (tail(end) + tail(start));
}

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

} // namespace

std::size_t least_blend_taps(const dsp::ZeroPoleGain& filter, double causality, std::span<const double> angles,
                             double tolerance) {
    const double p = (1.0 + causality) / 2.0;
    const double q = (1.0 - causality) / 2.0;
    std::vector<Mode> after;
    std::vector<Mode> before;
    for (const Pole& pole : distinct_poles(filter)) {
        // Past time zero, H^p's pole a weighted by H(1/w)^q there; before it, H(1/w)^q's pole 1/a weighted by H^p
        // there, whose terms in powers of w are those of a with the powers swapped.
        const double mirrored = magnitude_at(filter, 1.0 / pole.at);
        after.push_back({pole.at, pole.multiplicity * p, std::pow(pole.rest, p) * std::pow(mirrored, q)});
        before.push_back({pole.at, pole.multiplicity * q, std::pow(pole.rest, q) * std::pow(mirrored, p)});
    }
    const UnitZeros at_dc = unit_zeros(filter, 1.0, q);
    const UnitZeros at_nyquist = unit_zeros(filter, -1.0, q);
    std::vector<double> levels;
    std::vector<LogSlopes> slopes;
    for (const double angle : angles) {
        levels.push_back(magnitude_at(filter, std::polar(1.0, angle)));
        slopes.push_back(log_slopes(filter, p, q, angle));
    }

    const auto strays = [&](std::size_t taps) {
        const std::size_t head = taps_before(taps, causality);
        const std::size_t end = taps - std::min(taps, head);
        const HeadTaper taper = head_taper(taps, causality);
        double left_out = 0.0;
        double tapered = 0.0;
        for (std::size_t i = 0; i < angles.size(); ++i) {
            const double angle = angles[i];
            const double tails = modes_tail(after, end, angle) + modes_tail(before, head + 1, angle) +
                                 unit_zeros_tail(at_dc, end, head + 1, angle) +
                                 unit_zeros_tail(at_nyquist, end, head + 1, angle);
            left_out = std::max(left_out, tails / levels[i]);
            tapered = std::max(tapered, (taper.slope * slopes[i].first + 0.5 * taper.curvature * slopes[i].second) /
                                            taper.value);
        }
        return left_out + tapered;
    };

    // Odd lengths, as the design's window has; doubled until enough, then halved between.
    std::size_t lo = 1;
    std::size_t hi = 3;
    while (!(strays(hi) <= tolerance)) {
        if (hi >= longest_searched)
            return no_taps_serve;
        lo = hi;
        hi = 2 * hi + 1;
    }
    while (hi - lo > 2) {
        const std::size_t mid = ((lo + hi) / 2) | 1;
        (strays(mid) <= tolerance ? hi : lo) = mid;
    }
    return hi;
}

} // namespace korvel::app
