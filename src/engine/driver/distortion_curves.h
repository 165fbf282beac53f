#pragma once

#include "dsp/signal/band.h"
#include "dsp/signal/types.h"
#include "project/measurement.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace korvel::engine {

/// The unit of the distortion plot; a project's `hd_display_mode` holds the number.
enum class HDDisplayMode : std::size_t {
    Percent, ///< As log10 of the percentage.
    DbRelative,
    DbAbsolute,
};

/// How distortion is drawn.
struct DistortionDisplay {
    HDDisplayMode mode = HDDisplayMode::Percent;
    double smoothing_oct = 0.0;
    std::optional<dsp::BandEdgeSearch> trim = {}; ///< Against the measurement's `display_magnitude`.
};

/// The total distortion of a measurement as it is drawn; points without a positive, finite value are left out.
dsp::Curve distortion_display_curve(const DistortionDisplay& display, const project::OffAxisMeasurement& measurement);

/// The same for each harmonic, from H2 upward.
std::vector<project::SharedCurve> harmonic_display_curves(const DistortionDisplay& display,
                                                          const project::OffAxisMeasurement& measurement);

} // namespace korvel::engine
