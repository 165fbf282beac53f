#pragma once

#include "app/filters/value_range.h"
#include "project/settings/audio_settings.h"

/// What a user may ask of a measurement sweep.
namespace korvel::app {

inline constexpr ValueRange sweep_duration_range_s{1.0, 15.0};
inline constexpr ValueRange sweep_level_range_db{-50.0, 0.0};
inline constexpr ValueRange sweep_start_range_hz{1.0, 20000.0};
inline constexpr ValueRange sweep_averages_range{1.0, 16.0};
/// What a stored end frequency may be: 0, which is Auto, up to half the highest rate that an interface runs at.
inline constexpr ValueRange stored_sweep_end_range_hz{0.0, 96000.0};

/// From half an octave above the start to 1/48 octave below half the sample rate.
ValueRange sweep_end_range_hz(double start_hz, std::uint32_t sample_rate);

/// What is stored for an end frequency of that range: 0, which is Auto, within 1 Hz of its top.
double stored_sweep_end_hz(double end_hz, const ValueRange& range);

/// The output that carries the timing reference, and so cannot carry the sweep.
std::optional<std::size_t> timing_reference_output(const project::AudioSettings& audio);

/// The output that is used in place of this one if it carries the timing reference or does not exist.
std::size_t usable_sweep_channel(std::size_t channel, const project::AudioSettings& audio);

} // namespace korvel::app
