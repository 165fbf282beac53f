#include "dsp/signal/zpk.h"

#include "base/numeric.h"

#include <map>
#include <mutex>

namespace korvel::dsp {
namespace {

// The roots are so ill-conditioned that double precision has few digits left above order 16.
using Wide = std::complex<__float128>;

Complex narrow(const Wide& value) {
    return {static_cast<double>(value.real()), static_cast<double>(value.imag())};
}

/// Campos and Calderon's fit of the roots of the ordinary Bessel polynomial.
std::vector<Wide> estimated_roots(int order) {
    if (order == 1)
        return {Wide(-1)};
    const double n = order;
    const double s = n * n * (n * n * (n - 3.0) + 2.0);
    const double b3 = (16.0 - 8.0 * n) / s;
    const double b2 = (12.0 * n * (n - 1.0) - 24.0) / s;
    const double b1 = (8.0 + n * (24.0 - n * (12.0 + 2.0 * n))) / s;
    const double b0 = n * (n * n * (5.0 - n) - 6.0) / s;
    const double r = n * n * (n + 2.0);
    const double a1 = (-6.0 * n - 6.0) / r;
    const double a2 = 6.0 / r;
    std::vector<Wide> roots;
    for (double k = 1.0; k <= n; ++k)
        roots.emplace_back(k * (a1 + k * a2), b0 + k * (b1 + k * (b2 + k * b3)));
    return roots;
}

/// The Bessel polynomial over its derivative, by their three-term recurrences.
Wide newton_step(int order, const Wide& x) {
    Wide before(1), value = Wide(1) + x;
    Wide slope_before(0), slope(1);
    for (int k = 2; k <= order; ++k) {
        const __float128 weight = 2 * k - 1;
        slope_before = std::exchange(slope, weight * (value + x * slope) + slope_before);
        before = std::exchange(value, weight * x * value + before);
    }
    return value / slope;
}

/// All the roots at once, by the Aberth-Ehrlich iteration.
std::vector<Wide> polynomial_roots(int order) {
    std::vector<Wide> roots = estimated_roots(order);
    double largest_step = 1.0;
    for (int sweep = 0; sweep < 500 && largest_step >= 1e-15; ++sweep) {
        largest_step = 0.0;
        for (Wide& root : roots) {
            Wide repulsion(0);
            for (const Wide& other : roots)
                if (&other != &root)
                    repulsion += Wide(1) / (root - other);
            const Wide newton = newton_step(order, root);
            const Wide step = newton / (Wide(1) - newton * repulsion);
            root -= step;
            largest_step = max_of(largest_step, std::abs(narrow(step)) / std::abs(narrow(root)));
        }
    }
    return roots;
}

/// The poles by falling imaginary part, in exactly conjugate pairs.
std::vector<Complex> bessel_poles(int order) {
    // The N-th root of (2N)! / (N! 2^N) gives the Butterworth's asymptote.
    double log_scale = 0.0;
    for (int k = 1; k <= order; ++k)
        log_scale += std::log((static_cast<double>(order) + k) / 2.0);
    const double scale = std::exp(log_scale / order);

    std::vector<Complex> poles;
    for (const Wide& root : polynomial_roots(order))
        poles.push_back(1.0 / (narrow(root) * scale));
    total_sort(poles, [](Complex pole) { return -pole.imag(); });
    for (std::size_t upper = 0; 2 * upper < poles.size(); ++upper) {
        Complex& lower = poles[poles.size() - 1 - upper];
        const Complex mean = (poles[upper] + std::conj(lower)) / 2.0;
        lower = std::conj(mean);
        poles[upper] = mean;
    }
    return poles;
}

} // namespace

ZeroPoleGain bessel_prototype_zpk(int order) {
    if (order < 1)
        return {};
    static std::mutex mutex;
    static std::map<int, std::vector<Complex>> poles_by_order;
    const std::scoped_lock lock(mutex);
    std::vector<Complex>& poles = poles_by_order[order];
    if (poles.empty())
        poles = bessel_poles(order);
    return {{}, poles, 1.0};
}

} // namespace korvel::dsp
