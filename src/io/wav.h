#pragma once

#include "base/language.h"
#include "base/result.h"
#include "dsp/signal/types.h"
#include "io/wav_metadata.h"

#include <cstdint>
#include <filesystem>

/// RIFF/WAVE files, with full scale at 1. Integers are written with the scale 2^(bits-1) - 1, truncated, and read with
/// the scale 2^(bits-1).
namespace korvel::io {

/// How samples are written.
struct WavFormat {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 1;
    std::uint16_t bits = 32; ///< 16 or 24 for integers, 32 for floats.
};

/// What a WAV file holds.
struct WavImpulse {
    dsp::Signal samples; ///< The first channel.
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 1;        ///< How many the file holds, of which only the first is read.
    bool other_channels_sound = false; ///< Whether a channel besides the first holds a sample that is not zero.
    std::optional<WavSweepMetadata> metadata;
};

/// The bytes of a file with these samples, which are interleaved when there are several channels.
PhraseResult<std::string> encode_wav_bytes(dsp::SignalView samples, const WavFormat& format,
                                           const std::optional<WavSweepMetadata>& metadata = {});

/// Writes those bytes; a failure leaves an existing file as it was, and says why in both languages.
PhraseStatus write_wav_file(const std::filesystem::path& path, dsp::SignalView samples, const WavFormat& format,
                            const std::optional<WavSweepMetadata>& metadata = {});

/// Reads 16-, 24- and 32-bit integers and 32-bit floats. The samples are finite; a file may hold none.
PhraseResult<WavImpulse> decode_wav_bytes(std::string_view bytes);

/// `decode_wav_bytes` of a file.
PhraseResult<WavImpulse> read_wav_ir(const std::filesystem::path& path);

} // namespace korvel::io
