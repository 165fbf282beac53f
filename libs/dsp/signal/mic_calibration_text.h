#pragma once

#include "base/result.h"
#include "dsp/signal/types.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvel::dsp {

/// The largest sensitivity factor, either way, that a calibration may carry: far beyond any microphone's.
inline constexpr double max_sens_factor_db = 60.0;

/// The content of a microphone maker's calibration file.
struct ParsedMicCalibration {
    Curve frequency_error_pairs; ///< Deviation in dB, in file order.
    double sens_factor_db = 0.0;
    std::optional<std::string> serial_number;
};

/// Reads columns separated by commas, white space or semicolons, with decimal points or commas, quoted or not.
/// It fails when no line holds a usable pair, or when the header's sensitivity factor lies beyond
/// `max_sens_factor_db`; one that is not a number is left at 0.
Result<ParsedMicCalibration> parse_mic_calibration_text(std::string_view text);

} // namespace korvel::dsp
