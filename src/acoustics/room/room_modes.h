#pragma once

#include "acoustics/room/room_analysis.h"

#include <cstdint>
#include <span>
#include <vector>

namespace korvel::acoustics {

/// The rate of every low band, whatever the response's.
inline constexpr double low_band_rate_hz = 1000.0;

/// The part of a response below 360 Hz, at `low_band_rate_hz`.
struct LowBand {
    std::vector<double> samples; ///< From 30 to 31 ms after the direct sound, at most 1 s, on whole milliseconds.
};

/// The low band of a response at `fs` whose direct sound is at `onset`; empty when too little of it follows.
LowBand low_band(dsp::SignalView ir, std::size_t onset, std::uint32_t fs);

/// The room's modes under 250 Hz, fitted on the low bands of all positions at once: common poles by multichannel
/// ESPRIT (Roy and Kailath) on the summed covariance of their Hankel matrices, and each position's amplitudes by least
/// squares. A pole is kept when it stays in place across fits of other orders and sizes and holds more than a pole of
/// noise would take about it (see "acoustics/room/mode_significance.h"), once the fit's real poles, the decay of what
/// the response holds at 0 Hz, are taken out with the modes: they are no mode. A pole that does not hold that much over
/// the whole fit is kept where it rings longer than the room around it and holds that much once the room has decayed:
/// below the Schroeder frequency other modes fill the poles it is weighed against. Of two kept poles within a bandwidth
/// of each other, the weaker must also hold that much once the other is refitted without it, or the two are one mode
/// that the noise split. The levels come from one fit of the amplitudes of all the modes kept. By frequency.
std::vector<RoomMode> fit_room_modes(std::span<const LowBand> bands);

} // namespace korvel::acoustics
