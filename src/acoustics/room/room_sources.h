#pragma once

#include "base/samples.h"
#include "dsp/signal/biquad.h"
#include "project/project.h"

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The project's loudspeaker as the sources of a room simulation, which every project file carries: each driver is a
// way, through its filters and then the global ones. A driver with an applied near-field splice radiates from its
// elements the flows that their captures read; another is one point source at its cones, whose strength gives its
// on-axis response. The values are on one low-frequency grid, where the room matters.

namespace korvel::acoustics {

/// 416 frequencies evenly spaced in log frequency from 5 Hz to 2000 Hz, both ends included.
std::vector<double> room_source_grid();

/// The discrete-time Fourier transform of an impulse response at each frequency, over its samples from the first to the
/// last that is not zero, each at its own position; all zero when no sample is.
std::vector<std::complex<double>> fir_frequency_response(std::span<const double> ir, std::span<const double> freqs_hz,
                                                         double fs);

/// The response of biquad sections at each frequency (1 without any), times the FIR's value there when one is given.
std::vector<std::complex<double>> filter_chain_response(dsp::CascadeView sections, std::span<const double> freqs_hz,
                                                        double fs,
                                                        std::span<const std::complex<double>> fir_response = {});

/// An enclosure of the speaker geometry as the section describes it: its size, and its centre and yaw in the frame of
/// the system's reference enclosure (zero without one).
project::SourceEnclosure source_enclosure(const project::SpeakerGeometry& geometry,
                                          const project::Enclosure& enclosure);

/// The way of a driver: the elements of its applied near-field splice placed on its enclosure as its enclosure has them
/// now, each with the flow that its capture reads, or else one point source at its cones with the strength that gives
/// its rebuilt on-axis response where that response was heard; and its chain of filters, gain, polarity, delay and the
/// alignment delay (in samples at `fs`). Nothing without an enclosure, or without an element with a capture and a
/// place (or, for the point source, without a rebuilt on-axis response and a radiator placed on the enclosure).
std::optional<project::SourceWay> build_room_source_way(const project::Project& project, std::size_t driver,
                                                        std::span<const std::int64_t> alignment_samples, double fs,
                                                        std::span<const double> grid_hz);

/// The section of a project about to be written, `global_fir` being the global correction's FIR in force (empty for
/// none); nothing in a room calibration or when no driver yields a way. Waits for the enclosure solves that the
/// splices applied with boundary elements need, on the enclosures their drivers' `enclosure_id` names.
std::optional<project::RoomSources> build_room_sources(const project::Project& project, const Samples& global_fir);

} // namespace korvel::acoustics
