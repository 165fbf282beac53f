#pragma once

#include "base/result.h"
#include "dsp/signal/types.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvel::dsp {

/// The content of a microphone maker's calibration file.
struct ParsedMicCalibration {
    Curve frequency_error_pairs; ///< Deviation in dB, in file order.
    double sens_factor_db = 0.0;
    std::optional<std::string> serial_number;
};

/// Reads columns separated by commas, white space or semicolons, with decimal points or commas, quoted or not.
/// It fails only when no line holds a usable pair.
Result<ParsedMicCalibration> parse_mic_calibration_text(std::string_view text);

} // namespace korvel::dsp
