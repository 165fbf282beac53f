#include "acoustics/room/pole_refit.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

constexpr double rate_hz = 1000.0;

std::complex<double> pole_of(double freq_hz, double t60_s) {
    return std::polar(std::pow(10.0, -3.0 / (t60_s * rate_hz)), 2.0 * std::numbers::pi * freq_hz / rate_hz);
}

/// Two damped oscillations, at amplitudes of their own in each of two signals.
std::vector<dsp::Signal> two_modes(std::complex<double> a, std::complex<double> b) {
    std::vector<dsp::Signal> signals(2, dsp::Signal(1000));
    for (std::size_t t = 0; t < 1000; ++t) {
        const auto n = static_cast<double>(t);
        const std::complex<double> za = std::pow(a, n), zb = std::pow(b, n);
        signals[0][t] = za.real() + 0.1 * zb.imag();
        signals[1][t] = -0.5 * za.imag() + 0.3 * zb.real();
    }
    return signals;
}

TEST(PoleRefit, TheMovedPolesGoWhereTheSignalsRingAndTheOthersStay) {
    const std::complex<double> a = pole_of(60.0, 0.8), b = pole_of(90.0, 0.5);
    const std::vector<dsp::Signal> signals = two_modes(a, b);
    EXPECT_NEAR(left_energy(std::array{a, b}, signals), 0.0, 1e-18);
    // Half a bandwidth off in frequency and 50 % long: moved alone, the second finds its place.
    const std::array one_off{a, pole_of(90.5, 0.75)};
    const std::array second{1uz};
    const std::vector<std::complex<double>> refitted = refit_poles(one_off, second, signals);
    ASSERT_EQ(refitted.size(), 2U);
    EXPECT_EQ(refitted[0], a);
    EXPECT_NEAR(std::abs(refitted[1] - b), 0.0, 1e-8);
    // Held where it is not, the first stays there, and the second only goes where it leaves the least with it.
    const std::array start{pole_of(60.5, 1.2), pole_of(90.5, 0.75)};
    const std::vector<std::complex<double>> held = refit_poles(start, second, signals);
    EXPECT_EQ(held[0], start[0]);
    EXPECT_LT(left_energy(held, signals), left_energy(start, signals));

    const std::array both{0uz, 1uz};
    const std::vector<std::complex<double>> exact = refit_poles(start, both, signals);
    EXPECT_NEAR(std::abs(exact[0] - a), 0.0, 1e-8);
    EXPECT_NEAR(std::abs(exact[1] - b), 0.0, 1e-8);
    EXPECT_NEAR(left_energy(exact, signals), 0.0, 1e-12);
}

} // namespace
} // namespace korvel::acoustics
