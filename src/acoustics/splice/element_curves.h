#pragma once

#include "dsp/signal/types.h"
#include "project/splice.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

// The near-field captures as the level step shows them, before they are radiated anywhere: the summed flows of the
// drivers, of the ports, and of each element alone, and where the separation changed them strongly.

namespace korvel::acoustics {

/// An element as stored, and the same element once its capture was separated from its neighbours.
struct ElementPair {
    const project::NearFieldElement* stored = nullptr;
    const project::NearFieldElement* separated = nullptr;
};

/// The magnitude of the elements' summed flows at their microphones, aligned by their manual offsets only. Every
/// capture is transformed at the length that the longest needs, so that bins of one index share a frequency.
std::optional<dsp::Curve> combined_near_field_magnitude(std::span<const project::NearFieldElement> elements);

/// How much louder the drivers' summed flow is than the ports' and passive radiators' where their curves run tangent,
/// at the bottom of the spectrum: their power ratio over the level-match band, fitted there by a parabola in f² and
/// read at 0 Hz. Below its tuning a vented box's cone moves the air that its vent lets out, less what the box takes
/// up: its flow is the vent's times 1 + s/Q + s² (s = jf/f_b), whose squared magnitude is that parabola, so the fit
/// holds anywhere below the tuning, where a plain ratio of the two levels would take the cone's fall toward its notch
/// for a level error. Nothing without both groups in the band, or when the fit does not meet 0 Hz above 0.
std::optional<double> driver_to_port_level_difference(const project::SpliceProject& splice);

/// The mean power of each bin's sixth of an octave.
std::vector<double> smoothed_power_sixth_octave(std::span<const dsp::Complex> values);

/// Per bin, whether the separation took out more than it kept (by 6 dB); empty when it changed nothing.
std::vector<bool> separation_change_flags(std::span<const ElementPair> pairs);

struct NearFieldCurve {
    std::string label;
    dsp::Curve magnitude;
    std::vector<bool> changed;
};

/// The drivers' (or the ports' and passive radiators') curve.
std::optional<NearFieldCurve> combined_elements_curve(std::span<const project::NearFieldElement> stored,
                                                      const project::SpliceProject& separated, bool drivers);

/// One element's curve.
std::optional<NearFieldCurve> element_curve(const project::NearFieldElement& stored,
                                            const project::NearFieldElement& separated);

} // namespace korvel::acoustics
