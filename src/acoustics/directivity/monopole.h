#pragma once

#include <complex>
#include <span>
#include <vector>

// A point source in free air: its strength, a volume velocity in m³/s, makes the pressure
// p = j ω ρ Q e^(-j ω r / c) / (4 π r) at a distance r.

namespace korvel::acoustics {

/// The strength at each frequency of the point source whose pressure at `distance_m`, times the weight of that
/// frequency, is `pressure`. A weight of magnitude 1e-9 or less counts as 1, and so do missing weights.
std::vector<std::complex<double>> monopole_strength_for_pressure(std::span<const double> freqs_hz,
                                                                 std::span<const std::complex<double>> weights,
                                                                 double distance_m, double pressure);

/// The same for a pressure of 1.
std::vector<std::complex<double>> monopole_strength_for_unit_pressure(std::span<const double> freqs_hz,
                                                                      std::span<const std::complex<double>> weights,
                                                                      double distance_m);

} // namespace korvel::acoustics
