#pragma once

#include "dsp3/error.h"

#include <cstdint>
#include <vector>

/// The module's number formats.
namespace korvel::dsp3 {

/// One in signed 8.24 fixed point.
inline constexpr std::int32_t fixed_8_24_one = 1 << 24;

/// The value in signed 8.24 fixed point, rounded to nearest; a value that is not finite or does not fit
/// (below -128 or from 128 on) is refused, naming `what`.
Dsp3Result<std::int32_t> to_fixed_8_24(double value, std::string_view what);

/// The value of a signed 8.24 fixed-point number.
constexpr double from_fixed_8_24(std::int32_t fixed) {
    return static_cast<double>(fixed) / fixed_8_24_one;
}

/// A meter value of a status report in dB: 20·log10(raw · 2^-13), and -96 dB for 0.
double meter_level_db(std::uint16_t raw);

/// Meter values in dB.
std::vector<double> meter_levels_db(const std::vector<std::uint16_t>& raw);

/// A delay at the module's rate: round(µs × 0.09375), half away from zero, at least 0; refused when not finite or
/// above 2^32 - 1 samples.
Dsp3Result<std::uint32_t> delay_samples_from_us(double delay_us);

} // namespace korvel::dsp3
