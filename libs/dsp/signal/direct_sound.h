#pragma once

#include "dsp/signal/types.h"

#include <cstddef>

namespace korvel::dsp {

/// Where a response's direct sound begins (ISO 3382-1, A.3.4): where it first rises significantly above the
/// background, within 20 dB of its peak. Where nothing ahead of the first sample within 20 dB of the peak comes within
/// 6 dB of that line, that sample. Where the file's lead holds a background that reaches near the line (a loud noise,
/// an infrasonic rumble, a DC offset, a hum), the first sample after it within 20 dB of the peak that stands twice as
/// far from the background's course (the mean of the half millisecond before it) as all the lead before it did, and
/// the first sample within 20 dB where no sample does. 0 for an empty or silent response.
std::size_t direct_sound_onset(SignalView ir, double fs);

/// The top of a response's direct sound: its largest sample (the last of equals) from where it begins
/// (`direct_sound_onset`) over the 5 ms that an arrival takes to its top. Not a crest of the background around it, nor
/// of a later reflection. 0 for an empty or silent response.
std::size_t direct_sound_peak(SignalView ir, double fs);

} // namespace korvel::dsp
