#pragma once

#include "project/calibration.h"

#include <span>

/// The signals and the arithmetic of an SPL calibration. 0 dBFS is the level of a full-scale sine throughout.
namespace korvel::app {

/// One period of pink noise from 500 Hz to 2 kHz, at 0 dBFS.
dsp::Signal spl_noise(std::uint32_t sample_rate);

/// The highest level at which a noise is played without clipping.
double noise_level_ceiling_db(dsp::SignalView noise);

/// What the microphone delivered over a moment.
struct SplReading {
    dsp::Curve bands;      ///< The mean square in each 1/24 octave from 20 Hz to 20 kHz, at its centre of power.
    double drift_db = 0.0; ///< How much the levels of its two halves differ.
};

SplReading analyse_spl_reading(std::span<const float> samples, std::uint32_t sample_rate);

/// The bands within a sixth of an octave of a calibrator's tone.
dsp::Curve tone_power(const SplReading& reading, double freq_hz);

/// The bands as a sound level meter weighs them.
dsp::Curve weighted_power(const SplReading& reading, project::SplWeighting weighting);

} // namespace korvel::app
