#pragma once

#include "dsp/signal/types.h"

/// The Cohen-Daubechies-Feauveau 9/7 wavelet transform, by Daubechies and Sweldens's lifting steps.
namespace korvel::dsp {

/// A signal split into octaves, each at half the rate of the one before.
struct WaveletBands {
    std::vector<Signal> details; ///< The highest octave first.
    Signal approximation;        ///< All that lies below the last detail.
};

/// Splits off up to `levels` octaves, fewer when a single sample is left.
WaveletBands cdf97_decompose(SignalView samples, std::size_t levels);

/// The signal that the bands of `cdf97_decompose` make up; odd lengths on the way leave extra samples at its end.
Signal cdf97_reconstruct(WaveletBands bands);

} // namespace korvel::dsp
