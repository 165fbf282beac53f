#include "acoustics/directivity/monopole.h"

#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

using Complex = std::complex<double>;

constexpr double air_density_kg_m3 = 1.204;
constexpr double sound_speed_m_s = 343.0;
constexpr double least_weight = 1e-9;

/// The free-field Green's function of a point source of unit strength, j ω ρ e^(-j ω r / c) / (4 π r).
Complex point_source_pressure(double freq_hz, double distance_m) {
    const double omega = 2.0 * std::numbers::pi * freq_hz;
    return Complex(0.0, omega * air_density_kg_m3) * std::polar(1.0, -omega * distance_m / sound_speed_m_s) /
           (4.0 * std::numbers::pi * distance_m);
}

} // namespace

std::vector<Complex> monopole_strength_for_pressure(std::span<const double> freqs_hz, std::span<const Complex> weights,
                                                    double distance_m, double pressure) {
    std::vector<Complex> strengths;
    strengths.reserve(freqs_hz.size());
    for (std::size_t i = 0; i < freqs_hz.size(); ++i) {
        const Complex weight =
            i < weights.size() && std::hypot(weights[i].real(), weights[i].imag()) > least_weight ? weights[i] : 1.0;
        const Complex transfer = weight * point_source_pressure(freqs_hz[i], distance_m);
        strengths.push_back(pressure * std::conj(transfer) / std::norm(transfer));
    }
    return strengths;
}

std::vector<Complex> monopole_strength_for_unit_pressure(std::span<const double> freqs_hz,
                                                         std::span<const Complex> weights, double distance_m) {
    return monopole_strength_for_pressure(freqs_hz, weights, distance_m, 1.0);
}

} // namespace korvel::acoustics
