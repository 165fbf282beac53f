#pragma once

#include "app/filters/value_range.h"
#include "base/result.h"
#include "project/settings/audio_settings.h"

/// What a user may ask of a measurement sweep.
namespace korvel::app {

inline constexpr ValueRange sweep_duration_range_s{1.0, 15.0};
inline constexpr ValueRange sweep_level_range_db{-50.0, 0.0};
inline constexpr ValueRange sweep_start_range_hz{1.0, 20000.0};
/// Where the Audio settings' default sweep may start.
inline constexpr ValueRange default_sweep_start_range_hz{1.0, 5000.0};
inline constexpr ValueRange sweep_averages_range{1.0, 16.0};
/// What a stored end frequency may be: 0, which is Auto, up to half the highest rate that an interface runs at.
inline constexpr ValueRange stored_sweep_end_range_hz{0.0, 96000.0};

/// Where a sweep may end at a sample rate: 1/48 octave below Nyquist, which is where "Auto" ends it.
double sweep_top_hz(std::uint32_t sample_rate);

/// A sweep's start and end as a user sets them, one at a time: the start within `start_bounds`, the end up to
/// `top_hz` and at least half an octave above the start, the narrowest band that a sweep plays.
OrderedEnds sweep_frequency_ends(ValueRange start_bounds, double top_hz);

/// The default sweep of the Audio settings, which serves at any rate: Auto is the top that any interface plays.
OrderedEnds default_sweep_frequency_ends();

/// What the Audio settings store for a default end: 0, which is Auto, for any end below 1 Hz.
double stored_default_sweep_end_hz(double end_hz);

/// Whether a start and a stored end keep the order of `ends`, Auto read as their top; else why not, naming the keys.
Status check_sweep_ends(const OrderedEnds& ends, double start_hz, double stored_end_hz, std::string_view start_key,
                        std::string_view end_key);

/// The end that a stored one stands for under `top_hz`: the top for Auto (0) and for any end above it.
double sweep_end_below_hz(double stored_end_hz, double top_hz);

/// What is stored for an end under `top_hz`: 0, which is Auto, within 1 Hz of the top.
double stored_sweep_end_hz(double end_hz, double top_hz);

/// The end of the full-amplitude band that this sweep plays at the sample rate, as the capture plays it.
double played_sweep_end_hz(const project::SweepParameters& sweep, std::uint32_t sample_rate);

/// Stores a start and an end that a window set from the sweep's start and its played end, by the rule of
/// `sweep_frequency_ends` at that rate. A stored end above what the rate plays is kept for a faster one, unless the
/// edit moved the end.
void store_sweep_ends(project::SweepParameters& sweep, double start_hz, double end_hz, std::uint32_t sample_rate);

/// The output that carries the timing reference, and so cannot carry the sweep.
std::optional<std::size_t> timing_reference_output(const project::AudioSettings& audio);

/// The output that is used in place of this one if it carries the timing reference or does not exist.
std::size_t usable_sweep_channel(std::size_t channel, const project::AudioSettings& audio);

} // namespace korvel::app
