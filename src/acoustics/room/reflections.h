#pragma once

#include "acoustics/room/room_analysis.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace korvel::acoustics {

/// The folded real cepstrum of the first 100 ms of a response from its direct sound; none when less than 60 ms
/// follow the direct sound.
std::optional<Cepstrum> response_cepstrum(dsp::SignalView ir, std::size_t onset, double fs);

/// The mean of cepstra of one sample interval and length; those of another are left out.
std::optional<Cepstrum> mean_cepstrum(std::span<const Cepstrum* const> cepstra);

/// Whether the direct sound's first 5 ms hold above 4 kHz more than a thousandth (-30 dB) of their whole energy:
/// with less, the direct sound's shape is too broad to tell its copies 0.3 ms on from its own tail, and no copy is
/// read.
bool direct_sound_holds_highs(dsp::SignalView ir, std::size_t onset, double fs);

/// The copies of the direct sound that come back 0.3 to 50 ms after it, at 0.05 of its level or more, strongest
/// first; none when less than 60 ms follow the direct sound, as for the cepstrum, or when the direct sound holds
/// almost nothing above 4 kHz (`direct_sound_holds_highs`). They are found in the response itself against the direct
/// sound's own shape (its 0.3 ms before its onset to 0.3 ms after its peak), both taken above 1 kHz, each taken out of
/// the response before the next is sought, so that neither a copy's own echoes in the log spectrum nor the sum of two
/// copies' delays reads as one, and a copy's level is its own whatever the other copies and the response's band.
std::vector<ReflectedCopy> response_reflections(dsp::SignalView ir, std::size_t onset, double fs);

/// The positions that read copies: all but those that `lacks_highs`.
std::size_t positions_reading_copies(std::span<const PositionAnalysis> positions);

/// The reflections of the positions, one reflection's copies at the positions that hold it taken as one: the
/// strongest copy not yet taken, with the nearest of each other position within 0.3 ms of it that lies no nearer to
/// another copy of the first one's position. Each is at the mean of their delays and of their levels over the
/// positions that hold it, which it counts, and is left out when that level falls under 0.05; strongest first.
std::vector<ReflectedCopy> shared_reflections(std::span<const PositionAnalysis> positions);

/// Where copies of the direct sound are sought, after it.
inline constexpr double first_reflection_delay_s = 0.0003;
inline constexpr double last_reflection_delay_s = 0.05;
/// A reflection is listed from this level up, and only so many of the strongest.
inline constexpr double listed_reflection_level = 0.1;
inline constexpr std::size_t listed_reflections = 8;

/// The reflections of the analysis from `threshold` up, strongest first.
std::vector<ReflectedCopy> reflections_from(const RoomAnalysis& analysis, double threshold);

/// The first reflection within 20 dB of the direct sound in the 20 ms after it, on the response's envelope.
std::optional<Reflection> first_reflection(dsp::SignalView ir, std::size_t onset, double fs);

} // namespace korvel::acoustics
