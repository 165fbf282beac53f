#pragma once

#include <cmath>
#include <numbers>

namespace korvel::dsp {

inline constexpr double pi = std::numbers::pi;
inline constexpr double two_pi = 2.0 * pi;
inline constexpr double degrees_per_radian = 180.0 / pi;
inline constexpr double radians_per_degree = pi / 180.0;

/// In air at about 20 °C; a metre per second is also a millimetre per millisecond.
inline constexpr double speed_of_sound_m_per_s = 343.0;

/// Level of a linear amplitude; 0 gives minus infinity.
inline double amplitude_to_db(double amplitude) {
    return 20.0 * std::log10(amplitude);
}

/// Level of a linear amplitude, with anything below `floor` (and NaN) read as `floor`.
inline double amplitude_to_db(double amplitude, double floor) {
    return amplitude_to_db(amplitude > floor ? amplitude : floor);
}

/// Level of a power ratio; 0 gives minus infinity.
inline double power_to_db(double power) {
    return 10.0 * std::log10(power);
}

/// Linear amplitude of a level.
inline double db_to_amplitude(double db) {
    return std::pow(10.0, db / 20.0);
}

/// Power ratio of a level.
inline double db_to_power(double db) {
    return std::pow(10.0, db / 10.0);
}

} // namespace korvel::dsp
