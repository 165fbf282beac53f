#pragma once

#include "engine/analysis/spectrogram.h"

#include <optional>
#include <span>
#include <vector>

namespace korvel::engine {

/// The level in dB of a map at a frequency and a time, read between its four nearest cells, relative to the overall
/// peak or to the rows' own peaks, and never below `floor_db`; nothing outside the map.
std::optional<double> spectrogram_level_at(const SpectrogramData& data, bool per_band, double freq_hz, double time,
                                           double floor_db);

/// The pieces of the group-delay line where the map has something to say: each run of rows whose peak comes within
/// `floor_db` of the map's peak, as the graphs truncate the group delay where the magnitude is low, so that a band
/// that falls below it inside the range cuts the line there too. The whole line without a floor.
std::vector<std::span<const dsp::CurvePoint>> group_delay_pieces(const SpectrogramData& data,
                                                                 std::optional<double> floor_db);

/// The group-delay line at a frequency: linear between its neighbours, and its end values beyond them.
/// The line must not be empty.
double group_delay_at(std::span<const dsp::CurvePoint> line, double freq_hz);

} // namespace korvel::engine
