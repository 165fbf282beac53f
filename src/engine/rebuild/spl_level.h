#pragma once

#include "project/calibration.h"
#include "project/driver.h"
#include "project/driver_settings.h"

#include <optional>

namespace korvel::engine {

/// The gain of the noise played for a meter: flat from 500 to 2000 Hz, fading over a third of an octave on each side.
double noise_band_gain(double freq_hz);

/// The level in dBFS of a power spectrum, corrected for a microphone's response but not for its sensitivity.
double corrected_level_db(dsp::CurveView power, const std::optional<project::MicCalibration>& mic);

/// The gain of a sound level meter's weighting at a frequency (IEC 61672).
double spl_weighting_db(project::SplWeighting weighting, double freq_hz);

/// The sound pressure of a full-scale input as seen through this microphone calibration. Nothing when the reading was
/// taken through another one and was not kept; callers then fall back on `full_scale_spl_db`.
std::optional<double> effective_full_scale_spl_db(const project::SplCalibration& spl,
                                                  const std::optional<project::MicCalibration>& mic);

/// The gain that puts a driver's captures in dB SPL, before `level_offset_db`; 0 without an enabled SPL calibration.
double spl_level_db(const project::DriverSettings& driver);

/// Whether this measurement of the driver is in dB SPL: the driver's SPL calibration is on and Korvel captured it. The
/// calibration's level applies to captures only: an imported measurement keeps its file's level.
bool measurement_in_spl(const project::Driver& driver, const project::OffAxisMeasurement& measurement);

/// Whether the driver's measured levels are in dB SPL: its SPL calibration is on, and it holds measurements, all
/// captured here. The calibration's level applies to captures only: an imported measurement keeps its file's level.
bool levels_are_spl(const project::Driver& driver);

} // namespace korvel::engine
