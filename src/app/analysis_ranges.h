#pragma once

#include "app/filters/value_range.h"

/// What the spectrogram and directivity windows let a user set, and what a project file's copy of their settings is
/// held to.
namespace korvel::app {

/// The frequency range of a spectrogram or a sonogram, in Hz: its ends at least 1 Hz apart.
inline constexpr OrderedEnds analysis_frequency_ends{{1.0, 96000.0}, 1.0};
/// The colour range of a spectrogram or a sonogram, in dB: its ends at least 1 dB apart.
inline constexpr OrderedEnds analysis_level_ends{{-120.0, 6.0}, 1.0};

inline constexpr ValueRange csd_rise_range_ms{0.02, 500.0};
inline constexpr ValueRange burst_points_per_octave_range{12.0, 96.0};
inline constexpr ValueRange burst_points_per_period_range{1.0, 96.0};
inline constexpr ValueRange burst_periods_range{4.0, 120.0};
inline constexpr ValueRange waterfall_slices_range{10.0, 400.0};
/// The manual time crop of a spectrogram, in ms, before a result gives its own extent.
inline constexpr ValueRange spectrogram_crop_range_ms{-1000.0, 100000.0};

/// How far from the axis a sonogram reaches, in degrees to each side.
inline constexpr ValueRange sonogram_angle_limit_range_deg{1.0, 180.0};
/// The angles of a measurement, and so of the overlay plots' ranges.
inline constexpr ValueRange measurement_angle_range_deg{-180.0, 180.0};
/// The angles that an overlay plot shows, from one angle alone to all of them.
inline constexpr OrderedEnds overlay_angle_ends{measurement_angle_range_deg, 0.0};

} // namespace korvel::app
