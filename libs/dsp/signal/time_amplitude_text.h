#pragma once

#include "dsp/signal/types.h"

#include <optional>
#include <string_view>

/// Impulse responses exported as text, one line of time in seconds and amplitude per sample.
namespace korvel::dsp {

/// Samples and the rate derived from their time column, snapped to a standard rate within 1 %.
struct ImpulseResponse {
    Signal samples;
    double fs = 0.0;
};

/// Whether a text starts like TMD: an asterisk comment and mostly time-amplitude lines, but no frequency response.
bool looks_like_tmd_text(std::string_view text);

/// Whether a text starts like CLIO: a "Time" header and lines of three numbers.
bool looks_like_clio_text(std::string_view text);

/// The impulse response of a TMD text; nothing with fewer than 10 samples or a rate outside 8 to 384 kHz.
std::optional<ImpulseResponse> read_tmd_text(std::string_view text);

/// As `read_tmd_text`, for the lines after a CLIO header.
std::optional<ImpulseResponse> read_clio_text(std::string_view text);

} // namespace korvel::dsp
