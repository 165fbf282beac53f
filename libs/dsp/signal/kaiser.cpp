#include "dsp/signal/kaiser.h"

#include "base/numeric.h"
#include "dsp/signal/units.h"

#include <array>

namespace korvel::dsp {
namespace {

/// 1 / k^2 for the terms k = 1 to 500 of the power series.
constexpr auto inverse_squares = [] {
    std::array<double, 500> values{};
    for (std::size_t k = 1; k <= values.size(); ++k)
        values[k - 1] = 1.0 / static_cast<double>(k * k);
    return values;
}();

/// The Kaiser window `inset` taps from its nearer end, before it is divided by I0(beta).
double kaiser_shape(std::size_t inset, std::size_t n, double beta) {
    const double t = 2.0 * static_cast<double>(inset) / static_cast<double>(n - 1) - 1.0;
    return bessel_i0(beta * std::sqrt(1.0 - t * t));
}

std::size_t taper_length(std::size_t n) {
    return std::max<std::size_t>(round_to<std::size_t>(static_cast<double>(n - 1) * 0.05 * 0.5), 1);
}

double taper_gain(std::size_t inset, std::size_t length) {
    if (inset >= length)
        return 1.0;
    const double sine = std::sin(static_cast<double>(inset) * (pi / 2.0) / static_cast<double>(length));
    return sine * sine;
}

} // namespace

double bessel_i0(double x) {
    const double quarter_square = x * x / 4.0;
    double sum = 1.0;
    double term = 1.0;
    for (const double inverse_square : inverse_squares) {
        term *= quarter_square * inverse_square;
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

Signal kaiser_window(std::size_t n, double beta) {
    Signal window(n);
    const double centre = bessel_i0(beta);
    for (std::size_t inset = 1; 2 * inset < n; ++inset)
        window[inset] = window[n - 1 - inset] = kaiser_shape(inset, n, beta) / centre;
    return window;
}

Signal tapered_kaiser_window(std::size_t n, double beta) {
    Signal window = kaiser_window(n, beta);
    const std::size_t length = n < 3 ? 0 : taper_length(n);
    for (std::size_t inset = 1; inset < length; ++inset)
        window[inset] = window[n - 1 - inset] = window[inset] * taper_gain(inset, length);
    return window;
}

} // namespace korvel::dsp
