#pragma once

#include "base/result.h"
#include "dsp/signal/types.h"

#include <optional>

namespace korvel::dsp {

/// The less common choices of `firwin2_design`.
struct Firwin2Options {
    std::optional<std::size_t> nfreqs; ///< Points of the half grid; by default one more than a power of two.
    bool antisymmetric = false;
};

/// A linear-phase FIR by frequency sampling of a piecewise-linear gain, under the tapered Kaiser window.
/// The gain is sampled around the whole circle, so describe it over [0, fs); a frequency given twice is a step.
Result<Signal> firwin2_design(std::size_t n_taps, std::span<const double> freq_hz, std::span<const double> gain,
                              double fs, double beta, const Firwin2Options& options = {});

/// Taps `first` to `last` - 1 of a sinc with its main lobe at `centre`, under the tapered Kaiser window of `n` taps.
/// `cutoff_ratio` is the cut-off over the sample rate. The taps are not normalised.
Signal kaiser_sinc_taps(std::size_t first, std::size_t last, double cutoff_ratio, double centre, std::size_t n,
                        double beta);

/// A filter and the index of its centre tap, which is the delay it adds.
struct CentredFir {
    Signal taps;
    std::size_t delay = 0;
};

/// A linear-phase low-pass with the magnitude of an analog Butterworth; the length is made odd and at least 3.
CentredFir butterworth_lowpass_fir(std::size_t n_taps, int order, double cutoff_hz, double fs);

/// The taps of `butterworth_lowpass_fir` at minimum phase.
Signal butterworth_lowpass_fir_min_phase(std::size_t n_taps, int order, double cutoff_hz, double fs);

} // namespace korvel::dsp
