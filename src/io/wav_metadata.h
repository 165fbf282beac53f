#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::project {
struct MeasuredInput;
}

namespace korvel::io {

/// The sweep that a response was measured with, as it travels in the comment of a WAV file.
struct WavSweepMetadata {
    std::optional<std::size_t> trunc_offset = {}; ///< The sample at which the response after the harmonics begins.
    double ess_start_hz = 0.0;
    double ess_end_hz = 0.0;
    double ess_duration_s = 0.0;
    bool dist = false; ///< The samples are the whole capture, with the harmonics before `trunc_offset`.

    bool operator==(const WavSweepMetadata&) const = default;
};

/// The sweep record of a measurement that is written with or without its harmonics.
WavSweepMetadata sweep_metadata_of(const project::MeasuredInput& measurement, bool with_distortion);

/// The comment, such as "ess_start_hz=20;ess_end_hz=20000;ess_duration_s=5"; none unless those three are positive.
std::optional<std::string> format_wav_sweep_metadata(const WavSweepMetadata& metadata);

/// The record that a comment holds; none when no item of it could be read.
std::optional<WavSweepMetadata> parse_wav_sweep_metadata(std::string_view comment);

} // namespace korvel::io
