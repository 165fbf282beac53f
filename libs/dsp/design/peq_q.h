#pragma once

#include <cstdint>

namespace korvel::dsp {

/// The ways in which processors state the width of a peaking filter.
enum class QConvention : std::uint8_t {
    Cookbook, ///< The Audio EQ Cookbook's Q, which is ours.
    Peak,     ///< The Q of the peak itself, the same for a cut as for its mirror boost.
    Classic,  ///< The classical Q, which is lower for a cut.
    Octaves,  ///< The bandwidth at half the gain in dB.
};

/// The value to show or write for a peaking filter under a convention.
double convert_peq_q(QConvention convention, double q, double gain_db);

/// The Cookbook Q of a peaking filter whose width is stated under a convention.
double peq_q_from_convention(QConvention convention, double value, double gain_db);

} // namespace korvel::dsp
