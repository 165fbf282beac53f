#pragma once

#include <span>

/// Half-cosine fades.
namespace korvel::dsp {

/// The gain that falls from 1 to 0 as `progress` runs from 0 to 1.
double half_cosine_fall(double progress);

/// Fades the first `length` samples in, from a gain of exactly 0.
void fade_in(std::span<double> samples, std::size_t length);

/// Fades the first `length` samples out, from a gain of exactly 1, and silences the rest.
void fade_to_silence(std::span<double> samples, std::size_t length);

} // namespace korvel::dsp
