#pragma once

#include "project/linking.h"

#include <cstddef>
#include <cstdint>

/// Whether a FIR crossover has the taps for its frequency, for its window and the assistant's check of the project.
namespace korvel::app {

/// How far a crossover's response may stray from its prototype's, from its corner to an octave into its stop band,
/// for its slope to be the one it was given.
inline constexpr double slope_tolerance_db = 1.0;

/// The taps that a FIR crossover works with, and those that its frequency asks for.
struct CrossoverResolution {
    std::size_t taps = 0;       ///< In use: the crossover's own, or the whole FIR's when it has none shorter.
    double resolution_hz = 0.0; ///< The rate divided by those taps.
    std::size_t least_taps = 0; ///< The fewest with which it keeps its slope, for its characteristic and window.
    std::size_t fir_taps = 0;   ///< The driver's FIR, which the crossover's own cannot pass.
    std::size_t own_taps = 0;   ///< The crossover's own setting: 0 where it follows the FIR.

    /// Whether its slope can be steep at its frequency.
    bool enough() const { return taps >= least_taps; }
};

/// What would give a crossover the taps it needs.
enum class MoreTaps : std::uint8_t {
    Own,       ///< Its own taps, up to the FIR's.
    Fir,       ///< The driver's FIR, within the project's limits.
    OwnAndFir, ///< Its own taps and the driver's FIR together: its own would stop short of what it needs.
    Neither,   ///< No FIR of the project can be that long.
};

MoreTaps more_taps(const project::Project& project, const CrossoverResolution& resolution);

/// The fewest taps with which a FIR crossover keeps its slope at `rate_hz`. A windowed design's response is its ideal
/// one smoothed by the spectrum of its window, whose width is a number of steps of rate / taps that grows with β:
/// - a Brickwall's transition spans the main lobe of its Kaiser window, sqrt(1 + (β/π)²) steps each side of its
///   corner, and must end within an octave of it;
/// - a Linkwitz-Riley's, Butterworth's or Bessel's magnitude, smoothed by the window's spectrum (its RMS width,
///   sqrt(β I1(β) / I0(β)) / π steps), must stay within `slope_tolerance_db` of its prototype's from its corner to an
///   octave into its stop band. Away from linear phase such a pass is its prototype's own response cut to its taps,
///   which no Kaiser window shapes: at minimum phase, its impulse response, of which the taps must hold all but what
///   the tolerance leaves out; between, its blend of the two phases, whose tails on each side of its time zero and
///   whose tapered head the tolerance bounds from the prototype's poles (`least_blend_taps`).
/// No number of taps serves a frequency that is not above 0.
std::size_t least_crossover_taps(const dsp::CrossoverSettings& crossover, bool high_pass, double rate_hz);

/// How far a FIR crossover's response with the taps in use strays, at worst from its corner to an octave into its
/// stop band, from the one that it has with the taps it needs: 0 where it has them, infinity where no FIR of the
/// project can be that long.
double shortfall_db(const project::Project& project, project::CrossoverSlot slot,
                    const CrossoverResolution& resolution);

/// The resolution of one side of a driver's FIR crossover.
CrossoverResolution crossover_resolution(const project::Project& project, project::CrossoverSlot slot);

} // namespace korvel::app
