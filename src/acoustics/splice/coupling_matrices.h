#pragma once

#include "acoustics/splice/coupling_elements.h"

#include <complex>
#include <span>
#include <vector>

// The linear model of near-field captures: capture r is the sum over the elements c of M_rc times c's volume flow, M_rc
// being the pressure at r's microphone for a unit flow of c over jωρ. Either fitted in closed form or read from the
// enclosure's boundary-element solve, M is solved per frequency for the flows, and each capture gives up the part its
// neighbours put in it.

namespace korvel::acoustics {

using Complex = std::complex<double>;

/// A square complex matrix, row by row.
struct ComplexMatrix {
    std::size_t n = 0;
    std::vector<Complex> values;

    explicit ComplexMatrix(std::size_t size) : n(size), values(size * size) {}
    Complex& operator()(std::size_t r, std::size_t c) { return values[r * n + c]; }
    Complex operator()(std::size_t r, std::size_t c) const { return values[r * n + c]; }
};

/// The ratio of a piston's on-axis pressure at `distance_m` to its value at low frequencies. A round piston has its
/// radius; a rectangle its half sides.
double piston_on_axis_ratio(const std::variant<double, std::pair<double, double>>& piston, double distance_m,
                            double freq_hz);

/// An element's near-field correction: 65 values from 0 Hz to its top frequency.
struct NearFieldCorrection {
    std::vector<double> values;
    double top_hz = 0.0;

    /// The correction at a frequency, 1 without a table.
    double at(double freq_hz) const;

    bool operator==(const NearFieldCorrection&) const = default;
};

/// How much a microphone at the element's distance reads under its far-field level; nothing without an area.
std::optional<NearFieldCorrection> near_field_correction_table(const project::NearFieldElement& element);

/// The factor that turns an element's capture into a flow-like level, its level gain included.
double element_flow_scale(const project::NearFieldElement& element);

/// What a microphone hears of a unit flow of `source` over the same face: the infinite baffle over the source's
/// outline, reduced at low frequencies the farther the microphone is across the face.
Complex baffle_coupling_transfer(const CouplingElement& source, const Vec3& mic_point, double freq_hz);

ComplexMatrix fitted_coupling_matrix(std::span<const CouplingElement> elements, const PairPaths& paths, double freq_hz);

/// The solved transfers: by source element, then microphone, then bin (entry k - 1 is bin k).
using SolvedCoupling = std::vector<std::vector<std::vector<Complex>>>;

ComplexMatrix boundary_element_coupling_matrix(const SolvedCoupling& transfers, std::size_t bin,
                                               std::span<const CapFactors> caps, bool legacy_capture_reading);

/// What a baffled piston of each element reads at its microphone for a unit flow, at each frequency.
std::vector<std::vector<Complex>> own_readings(std::span<const CouplingElement> elements,
                                               std::span<const project::NearFieldElement> near_field,
                                               std::span<const CapFactors> caps,
                                               const std::optional<project::EnclosureGeometry>& shape,
                                               std::span<const double> freqs_hz);

/// x of M x = b by Gaussian elimination with partial pivoting; nothing when M is singular.
std::optional<std::vector<Complex>> solve_complex_system(ComplexMatrix m, std::vector<Complex> b);

/// The parts of the captures `x` that the other elements put in them, by the fitted model.
std::optional<std::vector<Complex>> fitted_coupling_at(std::span<const Complex> captures,
                                                       std::span<const CouplingElement> elements,
                                                       const PairPaths& paths, double freq_hz);

/// The parts to take out of the captures by the boundary-element model: each capture is left as the baffled piston's
/// reading of its solved flow. `own` holds the own readings at this bin; with the earlier reading, `weights` the
/// minimum-phase weights instead.
std::optional<std::vector<Complex>>
boundary_element_coupling_at(std::span<const Complex> captures, const SolvedCoupling& transfers, std::size_t bin,
                             std::span<const CapFactors> caps, bool legacy_capture_reading,
                             std::span<const Complex> own, std::span<const Complex> weights);

/// The n bins of the minimum-phase response whose magnitude at bins 0 to n/2 is `magnitudes`, by the real cepstrum.
std::vector<Complex> minimum_phase_from_magnitude(std::span<const double> magnitudes, std::size_t n);

} // namespace korvel::acoustics
