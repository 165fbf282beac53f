#pragma once

#include "base/stop_token.h"
#include "engine/directivity/angle_sums.h"
#include "engine/directivity/cta2034.h"
#include "engine/response/filter_chain.h"
#include "project/driver.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace korvel::engine {

/// How impulse responses become magnitude curves.
struct SpectrumSettings {
    double fs = 0.0;
    std::size_t fft_len = 0; ///< The least transform length.
    double smoothing_oct = 0.0;
};

/// The whole loudspeaker as if it were one driver: its magnitude in each direction, on axis first.
using VirtualDriver = std::vector<AngleCurve>;

/// The magnitudes of the responses that have samples, through the filters. One transform length serves them all, so
/// their curves can be combined point by point. Empty once stopped.
VirtualDriver filtered_magnitudes(std::span<const AngleSum> responses, const FilterChain& filters,
                                  const SpectrumSettings& spectrum, const StopToken& stop = {});

/// filtered_magnitudes() of the drivers' sums in every measured direction; nothing when there is none, or once stopped.
std::optional<VirtualDriver> build_virtual_driver(std::span<const project::Driver> drivers,
                                                  const GlobalFilterCopy& global_filters,
                                                  const SpectrumSettings& spectrum, const StopToken& stop = {});

} // namespace korvel::engine
