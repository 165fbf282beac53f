#pragma once

#include "base/language.h"
#include "dsp/signal/frd.h"

#include <string_view>

/// Frequency responses as text: one line of frequency (Hz), level (dB) and phase (degrees) per point.
namespace korvel::dsp {

/// Whether the first lines of a text look like a frequency response.
bool looks_like_frequency_response_text(std::string_view text);

/// The points of a response text, by rising frequency, or why it is not one: the first line that does not read, by
/// its number and words. Lines before the first number are its header. Fields are parted by white space, semicolons
/// or commas; a comma inside a number is a decimal or thousands separator where the whole file says which. Each line
/// holds three finite numbers, with a frequency that rises (or falls, throughout) and a level that a measurement can
/// have; a line at 0 Hz is left out, and a line that repeats the one before it counts once.
PhraseResult<std::vector<FrdPoint>> read_frequency_response_text(std::string_view text);

} // namespace korvel::dsp
