#pragma once

#include "engine/driver/tests/support/measured_driver.h"
#include "project/project.h"

#include <functional>
#include <vector>

/// Small synthetic loudspeakers and rooms at 48 kHz, whose curves are known in closed form. Nothing is computed yet:
/// hand the project to an engine. The time window is off, so a measurement is used as it is given.
namespace korvel::engine::fixtures {

/// The driver at a position, measured on axis.
project::Driver driver_at(std::size_t position, dsp::Signal on_axis = pulse(100));

/// Both orbits in steps of so many degrees, each direction once and on axis first.
std::vector<AnglePair> both_orbits(int step_deg = 10);

/// Replaces a driver's measurements by the response that `response_at` gives for each direction.
void measure_directions(project::Driver& driver, std::span<const AnglePair> directions,
                        const std::function<dsp::Signal(AnglePair)>& response_at);

/// |cos| of the angle off axis, for a direction on one of the orbits.
double dipole_gain(AnglePair angles);

/// Puts fourth-order Linkwitz-Riley FIR crossovers between two drivers.
void cross_over(project::Driver& lower, project::Driver& upper, double freq_hz);

/// A loudspeaker design of these drivers with 1024 taps, showing the speakers with phase and group delay.
project::Project loudspeaker(std::vector<project::Driver> drivers);

/// A four-way design of these four drivers, crossed over at 120 Hz, 600 Hz and 3 kHz, with 4096 taps and smoothing
/// index 3, as the benchmarks time it.
project::Project four_way_loudspeaker(std::vector<project::Driver> drivers);

/// Two perfect drivers crossed over at 2 kHz, which sum flat.
project::Project two_way();

/// The same, with each driver measured as a dipole on both orbits.
project::Project two_way_with_orbits(int step_deg = 30);

/// A room calibration with one position for each response.
project::Project room(std::vector<dsp::Signal> positions);

/// 2 s of a room's response: noise that decays with a T60 of 0.4 s over a floor 60 dB down, and a mode at `mode_hz`
/// that rings with its own T60. `seed` draws the noise.
dsp::Signal ringing_room(double mode_hz, double mode_t60_s, unsigned seed);

} // namespace korvel::engine::fixtures
