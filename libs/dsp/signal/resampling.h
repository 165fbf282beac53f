#pragma once

#include "dsp/signal/types.h"

namespace korvel::dsp {

/// A Blackman-Harris windowed sinc, tabulated from its centre to its half-width.
struct SincTable {
    static constexpr std::size_t steps_per_sample = 64;

    std::size_t half_width = 0;
    std::vector<double> values;

    /// The kernel at a distance in samples from its centre, interpolated linearly; 0 beyond the half-width.
    double at(double distance) const;
};

/// The low-pass kernel with a cut-off in cycles per sample and a half-width in samples.
SincTable windowed_sinc_table(double cutoff, std::size_t half_width);

/// An impulse response at another rate, with its frequency response kept up to 95 % of the lower Nyquist frequency.
/// Empty when the ratio of the rates is not positive and finite.
Signal resample_signal(SignalView samples, double fs_in, double fs_out);

/// Whether two impulse responses have the same complex spectrum over the audio band, within `tolerance` per bin.
bool spectra_match(SignalView a, double fs_a, SignalView b, double fs_b, double tolerance);

} // namespace korvel::dsp
