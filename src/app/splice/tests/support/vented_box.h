#pragma once

#include "base/samples.h"
#include "project/splice.h"

#include <complex>

namespace korvel::app::fixtures {

/// The rate of the box's captures and far field.
inline constexpr double vented_box_rate = 48'000.0;

/// A vented box after Thiele and Small, tuned to `tuning_hz`: its cone (radius 65 mm) and its port (25 mm), 170 mm
/// under the cone, on a front of 3 m by 3 m, each captured 5 mm away through one chain, 10 ms into 1.4 s of capture;
/// each microphone hears its own element as the piston it is and the other one as a point source on the baffle.
project::SpliceProject vented_box_splice(double tuning_hz);

/// The far field of that box through the same chain, `distance_m` in front of it and level with the middle of the cone
/// and the port: the pressure of its net flow in free space, as the box is small against the wavelengths far under
/// the tuning, heard from the moment the sound leaves.
std::complex<double> vented_box_far_field(double tuning_hz, double distance_m, double freq_hz);

/// Its impulse response: 1 s of it, from the moment the sound leaves.
Samples vented_box_far_capture(double tuning_hz, double distance_m);

} // namespace korvel::app::fixtures
