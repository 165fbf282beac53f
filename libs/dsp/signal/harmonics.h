#pragma once

#include "dsp/signal/harmonic_window.h"

#include <optional>

/// Harmonic distortion from an exponential sine sweep (Farina): after deconvolution, harmonic k arrives
/// T ln(k) / ln(f2 / f1) seconds before the linear response.
namespace korvel::dsp {

/// The exponential sweep that a measurement was taken with.
struct EssSweep {
    double start_freq_hz = 0.0;
    double end_freq_hz = 0.0;
    double duration_s = 0.0;
};

/// H2 to H5: each list has one entry per harmonic in that order, or none.
struct EssHarmonicResult {
    /// Linear magnitudes on the bins of the fundamental that produced them.
    std::vector<std::vector<double>> harmonic_spectra;
    /// The gated and trimmed impulse responses.
    std::vector<Signal> harmonic_slices;
    /// Index of the peak in each slice.
    std::vector<std::size_t> harmonic_peak_samples;
    /// The ungated responses around a manual gate; empty with the automatic one.
    std::vector<Signal> window_context_slices;
    /// Position of the peak in each of those.
    std::vector<double> window_context_peak_offsets;
};

/// Separates H2 to H5 from a deconvolved sweep, given as the linear response `main` and what precedes it, `pre`.
/// Any given `window` gates by hand, whatever its `manual` flag. An empty `main` or an unusable sweep gives nothing.
EssHarmonicResult ess_harmonic_irs(SignalView main, SignalView pre, double fs, const EssSweep& sweep,
                                   std::size_t spectrum_points, const std::optional<HarmonicWindow>& window);

/// The magnitudes of harmonic number `harmonic` against its fundamental, on the bins of
/// `magnitude_spectrum_from_onset`, up to the end of the sweep or to where the harmonic nears fs / 2.
std::vector<double> harmonic_spectrum(SignalView slice, int harmonic, double fs, std::size_t spectrum_points,
                                      double end_freq_hz);

} // namespace korvel::dsp
