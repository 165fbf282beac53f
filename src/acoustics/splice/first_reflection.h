#pragma once

#include "dsp/signal/types.h"
#include "mesh/vec3.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

// The room's first reflection in a driver's far-field captures: above 1 kHz it stands out of the direct sound. The
// captures are aligned on their direct sound, reduced to the median of their envelopes, and scanned for the first
// event within 30 dB of the direct sound that rises 6 dB over the millisecond before it; a linear score of its
// features, calibrated on simulated rooms of 3 to 8 m, gives the probability that it is the reflection.

namespace korvel::acoustics {

struct FirstReflectionDetection {
    bool found = false;
    double delay_ms = 0.0;      ///< After the direct sound.
    double level_db = 0.0;      ///< On the median envelope, against the direct sound's peak.
    double prominence_db = 0.0; ///< Over the median of the millisecond before it.
    double agreement = 0.0;     ///< The share of the captures that show it on their own.
    double probability = 0.0;   ///< That it is the first reflection, to 0.25 ms.
    double direct_ms = 0.0;     ///< The direct sound's time in the first capture.
};

/// The first reflection in the captures, the first of which gives the direct sound's time. Events at the
/// `known_events_ms` (after the direct sound: the enclosure's own edges and the like) are not taken for it. Nothing
/// without a rate or captures, or when the first capture is silent.
std::optional<FirstReflectionDetection> detect_first_reflection(std::span<const dsp::SignalView> captures, double fs,
                                                                std::span<const double> known_events_ms);

/// The q-quantile of the values, linear between neighbours; 0 for none.
double quantile(std::vector<double> values, double q);

/// For each edge of a face (corner i to corner i + 1), how much longer than the direct one is the shortest path from
/// the source to the microphone over it, in seconds. Metres.
std::array<double, 4> edge_diffraction_delays(const mesh::Vec3& source, const mesh::Vec3& microphone,
                                              const std::array<mesh::Vec3, 4>& corners, double direct_m);

} // namespace korvel::acoustics
