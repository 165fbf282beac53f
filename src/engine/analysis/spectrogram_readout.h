#pragma once

#include "engine/analysis/spectrogram.h"

#include <optional>

namespace korvel::engine {

/// The level in dB of a map at a frequency and a time, read between its four nearest cells, relative to the overall
/// peak or to the rows' own peaks, and never below `floor_db`; nothing outside the map.
std::optional<double> spectrogram_level_at(const SpectrogramData& data, bool per_band, double freq_hz, double time,
                                           double floor_db);

/// The part of the group-delay line where the map has something to say: from the lowest to the highest row whose peak
/// comes within `floor_db` of the map's peak, as the graphs truncate the group delay where the magnitude is low. The
/// whole line without a floor.
std::span<const dsp::CurvePoint> group_delay_within(const SpectrogramData& data, std::optional<double> floor_db);

/// The group-delay line at a frequency: linear between its neighbours, and its end values beyond them.
/// The line must not be empty.
double group_delay_at(std::span<const dsp::CurvePoint> line, double freq_hz);

} // namespace korvel::engine
