#pragma once

#include "dsp/signal/types.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvel::dsp {

/// How a magnitude correction is designed.
struct MagnitudeCorrectionSettings {
    bool legacy = false; ///< Only cut, down to the deepest dip, in place of following the target around its mean.
    double depth = 1.0;  ///< The strength from 0 to 1; in the legacy mode, the deepest cut in dB.
    double gain_db = 0.0;
    double smoothing_octaves = 0.0;
    std::size_t n_taps = 0;
    double kaiser_beta = 10.0;
    double f_min = 20.0;
    double f_max = 20000.0;
    std::uint32_t sample_rate = 0;
};

/// A linear-phase FIR, with time zero at tap `n_taps` / 2, that brings `measured` (linear) to the shape of `target`
/// (dB) within the band and fades to unity a quarter octave outside it. `target_filter_db` is the share of the
/// target that comes from its passes, or empty: it is applied in full over the whole spectrum.
Signal design_magnitude_correction(CurveView measured, CurveView target, std::span<const double> target_filter_db,
                                   const MagnitudeCorrectionSettings& settings);

/// The target within the band, in dB, drawn at the level to which the correction brings the response.
Curve magnitude_correction_overlay(CurveView measured, CurveView target, std::span<const double> target_filter_db,
                                   double smoothing_octaves, double f_min, double f_max, double offset_db);

} // namespace korvel::dsp
