#pragma once

#include "engine/analysis/sonogram.h"
#include "engine/directivity/virtual_driver.h"

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

namespace korvel::engine {

/// The curves of the two orbits of a loudspeaker: the horizontal one at 0° vertically, the vertical one at 0°
/// horizontally, each sorted by angle.
struct OrbitCurves {
    std::vector<SonogramCurve> horizontal;
    std::vector<SonogramCurve> vertical;
};

OrbitCurves orbit_curves(const VirtualDriver& driver);

/// The sonograms of both orbits, with the curves that their read-outs need.
struct Sonograms {
    OrbitCurves curves;
    std::optional<SonogramImage> horizontal;
    std::optional<SonogramImage> vertical;
};

/// Both sonograms; nothing when cancelled.
std::optional<Sonograms> compute_sonograms(OrbitCurves curves, const SonogramParams& params,
                                           const std::atomic<bool>& cancel);

} // namespace korvel::engine
