#pragma once

#include "dsp/signal/types.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

/// Measurement files for the tests.
namespace korvel::app::fixtures {

/// `length` samples of silence with one of `height` at `index`.
dsp::Signal spike(std::size_t index, double height = 1.0, std::size_t length = 24000);

/// The samples through a loudspeaker's second-order Butterworth low-pass at 18 kHz (RBJ's biquad).
dsp::Signal loudspeaker_low_pass(dsp::SignalView samples, double fs);

/// The level of the second-order Butterworth high-pass at 200 Hz that `high_pass_frd` describes.
double high_pass_db(double freq_hz);

/// That high-pass as the text of an FRD file, 48 rows to the octave from 5 Hz to 24 kHz.
std::string high_pass_frd();

/// Scaled to `level` and, for `bits` other than 0, rounded to the codes of a converter of that many bits, held to its
/// full scale.
dsp::Signal at_level(dsp::Signal samples, double level, int bits);

/// Written as a file of `bits` holds it: rounded to its codes, or to single-precision floats for 0.
dsp::Signal written(dsp::Signal samples, int bits);

/// Adds to both `driven` and `cut` the same triangular dither of two codes' width of a `bits` converter, drawn from
/// `seed`: a waveform and its clipped copy as a converter that dithers after the clip writes them.
void dither_alike(dsp::Signal& driven, dsp::Signal& cut, int bits, unsigned seed);

/// A subwoofer's room response at `rate`: a pulse and a diffuse decay 20 samples on, through a Butterworth low-pass of
/// `order` 1 to 8 (RBJ biquads, and a bilinear first-order section for an odd order) at `corner_hz`, 0.3 s long. Its
/// largest magnitude is 1. The decay's noise rides on the slow top as a wiggle of a few codes.
dsp::Signal slow_room(double rate, double corner_hz, int order, unsigned seed);

/// The part of `slow_room` that its diffuse decay makes, at the same scale: the noise that rides on its shape.
dsp::Signal slow_room_noise(double rate, double corner_hz, int order, unsigned seed);

/// Write a file into the test's folder.
std::filesystem::path text_file(const std::filesystem::path& folder, std::string_view name, std::string_view text);
std::filesystem::path wav_file(const std::filesystem::path& folder, std::string_view name, dsp::SignalView samples,
                               std::uint32_t sample_rate = 48000);

} // namespace korvel::app::fixtures
