#pragma once

#include "dsp/design/crossover_settings.h"
#include "dsp/design/iir_filter.h"
#include "dsp/signal/types.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace korvel::dsp {

/// The name of a characteristic, the same in every language; empty for an unknown one.
std::string_view crossover_type_name(CrossoverType type);

/// The IIR prototype whose magnitude a Linkwitz-Riley, Butterworth or Bessel FIR takes; a Butterworth for any other.
FilterType crossover_prototype(CrossoverType type);

/// A Kaiser-windowed sinc with unit gain at 0 Hz.
Signal kaiser_sinc_lowpass(std::size_t n_taps, double cutoff_hz, double beta, double fs);

/// The complement of kaiser_sinc_lowpass(): the two sum to a unit impulse.
Signal kaiser_sinc_highpass(std::size_t n_taps, double cutoff_hz, double beta, double fs);

/// A linear-phase crossover of `n_taps` taps centred on centre_index(); empty when none can be designed.
/// The causality is applied later, by design_driver_fir().
Signal design_crossover_fir(CrossoverType type, std::uint32_t order, bool high_pass, std::size_t n_taps, double freq_hz,
                            double kaiser_beta, double fs);

/// The crossover at `causality`, placed as blend_causality() places it: from linear phase (0), design_crossover_fir()
/// itself, to minimum phase (1). The Linkwitz-Riley, Butterworth and Bessel passes take their phase from the
/// prototype's own magnitude, not from that of the windowed taps, whose stop band a short window smooths; so at minimum
/// phase they are the prototype's impulse response cut to the taps. A Brickwall blends its linear-phase taps.
Signal design_causal_crossover_fir(CrossoverType type, std::uint32_t order, bool high_pass, std::size_t n_taps,
                                   double freq_hz, double kaiser_beta, double causality, double fs);

/// The low-pass of a driver whose chain has `chain_taps` taps.
Signal design_crossover_fir(const LP& lp, std::size_t chain_taps, double fs);

/// The high-pass of a driver whose chain has `chain_taps` taps.
Signal design_crossover_fir(const HP& hp, std::size_t chain_taps, double fs);

} // namespace korvel::dsp
