#pragma once

#include "base/samples.h"
#include "project/driver.h"

#include <cstddef>
#include <optional>
#include <string>

namespace korvel::engine {

/// The impulse response that stands for a driver or a room position, as it was measured.
struct OnAxisResponse {
    std::string label;
    Samples ir;
    std::size_t position = 0;
    std::size_t sample_rate = 0;
};

/// The on-axis measurement of the driver at this position, or else its first; nothing when that one is empty.
std::optional<OnAxisResponse> driver_on_axis_response(const project::Driver& driver, std::size_t position);

} // namespace korvel::engine
