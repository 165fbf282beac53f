#pragma once

#include "base/language.h"
#include "base/result.h"
#include "engine/totals.h"

#include <filesystem>

/// The predicted impulse response of the whole loudspeaker, as a file at any sample rate.
namespace korvel::io {

/// What went into the file.
struct WrittenImpulse {
    std::size_t samples = 0;
    double gain = 1.0; ///< Below 1 when the response was normalised.
};

/// "TotalIR_48000Hz.wav".
std::string total_impulse_file_name(std::uint32_t sample_rate, std::string_view extension);

/// Writes one decimal sample per line.
PhraseResult<WrittenImpulse> write_total_impulse_txt(const project::Project& project, const engine::Totals& totals,
                                                     const std::filesystem::path& path, std::uint32_t sample_rate);

/// Writes 32-bit floats; `normalize` brings a peak above 1 down to 1.
PhraseResult<WrittenImpulse> write_total_impulse_wav(const project::Project& project, const engine::Totals& totals,
                                                     const std::filesystem::path& path, std::uint32_t sample_rate,
                                                     bool normalize);

} // namespace korvel::io
