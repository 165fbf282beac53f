#pragma once

#include "dsp/signal/biquad.h"

/// Runs signals through cascades of sections, in direct form I from rest. The tail past the last sample is dropped.
namespace korvel::dsp {

/// The filtered copy of a signal.
Signal sosfilt(SignalView signal, CascadeView sections);

/// Filters a signal where it is.
void sosfilt_in_place(std::span<double> signal, CascadeView sections);

/// Filters signals of any lengths in place, in parallel and eight at a time; bit for bit the result of `sosfilt`.
void sosfilt_batch(std::span<Signal> signals, CascadeView sections);

} // namespace korvel::dsp
