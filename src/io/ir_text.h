#pragma once

#include "dsp/signal/types.h"
#include "io/wav_metadata.h"

/// Korvel's own text form of an impulse response: "#" lines with the rate and the sweep, then one sample per line.
namespace korvel::io {

/// The highest rate that a text can give; the lowest is 1 Hz.
inline constexpr double max_text_sample_rate = 1'000'000.0;

/// What such a text holds.
struct IrText {
    dsp::Signal samples;
    std::optional<std::size_t> sample_rate;
    WavSweepMetadata sweep;
};

/// The text of these samples, which read back bit for bit. The sweep is written only when its `dist` is set.
std::string format_ir_text(dsp::SignalView samples, std::size_t sample_rate, const WavSweepMetadata& sweep);

/// Reads what it can: a line that is no number, and a header that is unknown or unusable, is skipped.
IrText parse_ir_text(std::string_view text);

/// Whether the text's first line that begins with a number holds that number alone, as in this form; a line of
/// several numbers, such as a frequency and a level, is another form's.
bool holds_one_number_a_line(std::string_view text);

} // namespace korvel::io
