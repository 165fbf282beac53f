#pragma once

#include "dsp/signal/types.h"

/// Averages of the impulse responses of a room's positions in which nothing cancels. Each is as long as the longest
/// response and peaks no earlier than the first arrival among them; a single response comes back as it is.
namespace korvel::engine {

/// The minimum-phase response whose power spectrum is the mean of the positions', placed at the earliest top of their
/// direct sounds (`dsp::direct_sound_peak`).
dsp::Signal average_room_power(std::span<const dsp::SignalView> irs, double fs);

/// The same magnitude, with the excess phase that the positions have in common, wherever they agree on it.
dsp::Signal room_shared_phase_average(std::span<const dsp::SignalView> irs, double fs);

} // namespace korvel::engine
