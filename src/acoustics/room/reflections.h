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

/// Whether the direct sound, as far as its shape follows it (10 ms, with a multi-way loudspeaker's later drivers),
/// holds above 4 kHz more than a thousandth (-30 dB) of its whole energy: with less, the direct sound's shape is too
/// broad to tell its copies 0.3 ms on from its own tail, and no copy is read.
bool direct_sound_holds_highs(dsp::SignalView ir, std::size_t onset, double fs);

/// Whether nothing follows a response's direct sound: its last sample that is not zero is its peak, as in a bare
/// impulse. It holds no decay and no copy.
bool ends_at_its_peak(dsp::SignalView ir);

/// Whether the copies of a response's direct sound can be read: 60 ms must follow the direct sound, as for the
/// cepstrum, something must (`ends_at_its_peak`), and the direct sound must hold something above 4 kHz
/// (`direct_sound_holds_highs`). Whether the direct sound stands out of the decay after it is told by `read_copies`.
ReflectionReading reflection_reading(dsp::SignalView ir, std::size_t onset, double fs);

/// The copies of a response's direct sound, or why none were read.
struct ReadCopies {
    ReflectionReading reading = ReflectionReading::Read;
    std::vector<ReflectedCopy> copies;
};

/// The copies of the direct sound that come back 0.3 to 50 ms after it, at 0.05 of its level or more and five times the
/// spread of the diffuse decay in the 15 ms about them, strongest first: the sixteen strongest, and past them any of
/// 0.1 or more in the first 20 ms that comes before the earliest of them, which would end the reflection-free zone
/// sooner. They are found in the response itself against the direct sound's own shape, both taken above 1 kHz: from 0.3
/// ms before its onset, or before an earlier driver that its samples leave under the onset (where within 3 ms before
/// it a band first holds a driver's share of the direct sound), to the end of its own decay (at least 0.3 ms past its
/// peak, and on while its envelope falls, up to 10 ms), and in each octave band where a multi-way loudspeaker's driver
/// arrives afresh within 3 ms of that peak, or up to 10 ms on rising in a band more than a copy of the whole could (20
/// dB over the band's share of the first arrival), on to the end of that driver's own decay, so that no driver reads as
/// a copy of another and a copy is one of the whole; past each band's end, the shape carries on with what the
/// response's own band limit (where its spectrum falls at the top) rings on after the cut. The direct sound is taken
/// out first and each copy before the next is sought, so that neither the direct sound's own ringing, a copy's own
/// echoes in the log spectrum nor the sum of two copies' delays reads as one, and a copy's level is its own whatever
/// the other copies and the response's band. In the 4 ms after the direct sound's peak, or up to the top of a band's
/// fresh arrival past them (a later driver's), and after each copy found, where a later driver's skirt may lie in the
/// octave it shares with an earlier one, a copy is read by the share of the direct sound that its octave bands hold in
/// common, which a skirt is not. None, with the reason, where `reflection_reading` says so or the direct sound stands
/// less than six spreads of the decay after it.
ReadCopies read_copies(dsp::SignalView ir, std::size_t onset, double fs);

/// The positions whose copies were read.
std::size_t positions_reading_copies(std::span<const PositionAnalysis> positions);

/// The reflections of the positions, one reflection's copies at the positions that hold it taken as one: the
/// strongest copy not yet taken, with the nearest of each other position within 0.3 ms of it, the same way up, that
/// lies no nearer to another copy of the first one's position. Each is at the mean of their delays and of their levels
/// over the positions that hold it, which it counts and names, and is left out when that level falls under 0.05, unless
/// it holds a position's first reflection (`first_reflection`); strongest first.
std::vector<ReflectedCopy> shared_reflections(std::span<const PositionAnalysis> positions);

/// Where copies of the direct sound are sought, after it.
inline constexpr double first_reflection_delay_s = 0.0003;
inline constexpr double last_reflection_delay_s = 0.05;
/// A reflection is listed from this level up, and only so many of the strongest.
inline constexpr double listed_reflection_level = 0.1;
inline constexpr std::size_t listed_reflections = 8;

/// The reflections of the analysis from `threshold` up, strongest first.
std::vector<ReflectedCopy> reflections_from(const RoomAnalysis& analysis, double threshold);

/// The reflection-free zone of a position: its own earliest copy within 20 dB of the direct sound (0.1 or more) in the
/// 20 ms after it, at its delay and level there, the same whatever the other positions hold.
std::optional<Reflection> first_reflection(const PositionAnalysis& position);

/// The reflections that the table lists and the plot marks: the `listed_reflections` strongest of 0.1 or more and,
/// beyond them, any that holds a position's first reflection, whatever the others hear of it, so that each zone ends
/// at a listed reflection; strongest first.
std::vector<ReflectedCopy> reflection_table(const RoomAnalysis& analysis);

} // namespace korvel::acoustics
