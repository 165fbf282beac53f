#pragma once

#include "dsp/design/correction_settings.h"
#include "dsp/design/crossover_settings.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvel::dsp {

/// The settings that designed a crossover FIR, from which its causal form is designed anew.
struct CrossoverPrototype {
    CrossoverSettings settings;
    bool high_pass = false;
    double fs = 0.0;
};

/// A linear-phase FIR and the causality that it takes in a chain; without taps it is absent. A crossover that names its
/// prototype takes its causality from that, not from its taps.
struct FirComponent {
    std::span<const double> taps;
    double causality = 0.0;
    std::optional<CrossoverPrototype> prototype;
};

/// What the total FIR of a driver is made of.
struct FirChainInput {
    const COR& cor;
    bool correction_on = false;
    std::span<const double> magnitude_fir;
    std::span<const double> phase_fir;
    FirComponent low_pass;
    FirComponent high_pass;
    std::size_t n_taps = 0;
    double fs = 0.0;
    double correction_delay_ms = 0.0;
    double final_window_beta = 0.0;
    bool causal_alignment = false; ///< Place the peak so that the ringing on both sides of it fits in the taps.
};

/// The total FIR of a driver.
struct FirChainOutput {
    std::vector<double> taps;
    double peak_ms = 0.0; ///< The time of the largest tap.
};

/// Combines a driver's corrections and crossovers into `n_taps` taps; with none of them, a centred unit impulse.
FirChainOutput design_driver_fir(const FirChainInput& input);

/// Combines the global magnitude and phase corrections; nothing when there are no taps or neither is on.
std::optional<std::vector<double>> design_fir(const COR& cor, std::span<const double> magnitude_fir,
                                              std::span<const double> phase_fir, std::size_t n_taps, double fs,
                                              double final_window_beta);

/// Convolves components of any lengths and cuts `n_out` taps, keeping their peak no later than the centre.
std::vector<double> combine_fir_components(std::span<const FirComponent> components, std::size_t n_out,
                                           std::int64_t delay_samples);

/// Fades the outer fifth of each side of the peak with a Kaiser flank; a beta of 0 or less does nothing.
void apply_final_window(std::span<double> taps, double beta);

} // namespace korvel::dsp
