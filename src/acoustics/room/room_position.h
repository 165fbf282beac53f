#pragma once

#include "base/samples.h"
#include "project/project.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::acoustics {

/// One measurement position of a room, as it was measured.
struct RoomPosition {
    std::string name;
    Samples ir;
    std::size_t driver_index = 0; ///< Among all the project's drivers.
    std::uint32_t sample_rate = 0;

    /// The same name, driver and rate, and the very same buffer: a key that holds no addresses.
    bool operator==(const RoomPosition& other) const {
        return driver_index == other.driver_index && sample_rate == other.sample_rate && name == other.name &&
               ir.same_buffer(other.ir);
    }
};

/// The positions that a room analysis is made of, in driver order. Equal keys have equal analyses.
using RoomAnalysisKey = std::vector<RoomPosition>;

/// The on-axis measurement of the project's driver at `index`, or else its first; nothing when it is empty or the
/// driver has no rate. Its name is the one that the window shows, "Measurement 3" for the driver at index 2 of a room
/// calibration unless the driver has a name of its own.
std::optional<RoomPosition> room_position(const project::Project& project, std::size_t index);

/// The positions of the enabled drivers among those in use, in order.
RoomAnalysisKey room_analysis_key(const project::Project& project);

} // namespace korvel::acoustics
