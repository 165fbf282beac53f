#pragma once

#include "project/linking.h"

#include <cstddef>
#include <cstdint>

/// Whether a FIR crossover has the taps for its frequency, for its window and the assistant's check of the project.
namespace korvel::app {

/// A FIR of T taps at a rate fs resolves fs / T in frequency; a crossover's slope needs this many of those steps below
/// its corner, or it falls far above the frequency it was given.
inline constexpr double least_steps_below_corner = 3.0;

/// The taps that a FIR crossover works with, and those that its frequency asks for.
struct CrossoverResolution {
    std::size_t taps = 0;       ///< In use: the crossover's own, or the whole FIR's when it has none shorter.
    double resolution_hz = 0.0; ///< The rate divided by those taps.
    std::size_t least_taps = 0; ///< The fewest whose resolution leaves the corner its steps.
    std::size_t fir_taps = 0;   ///< The driver's FIR, which the crossover's own cannot pass.

    /// Whether its slope can be steep at its frequency: the corner lies at least three steps up.
    bool enough() const { return taps >= least_taps; }
};

/// What would give a crossover the taps it needs.
enum class MoreTaps : std::uint8_t {
    Own,     ///< Its own taps, up to the FIR's.
    Fir,     ///< The driver's FIR, within the project's limits.
    Neither, ///< No FIR of the project can be that long.
};

MoreTaps more_taps(const project::Project& project, const CrossoverResolution& resolution);

/// The resolution of one side of a driver's FIR crossover; no number of taps serves a frequency that is not above 0.
CrossoverResolution crossover_resolution(const project::Project& project, project::CrossoverSlot slot);

} // namespace korvel::app
