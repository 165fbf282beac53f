#include "acoustics/room/room_position.h"

#include "base/unicode.h"

namespace korvel::acoustics {

std::optional<RoomPosition> room_position(const project::Project& project, std::size_t index) {
    const project::Driver& driver = project.drivers()[index];
    if (driver.measurements.empty() || driver.init_fs == 0)
        return std::nullopt;
    const project::OffAxisMeasurement* on_axis = driver.find_measurement(0, 0);
    const Samples& ir = (on_axis ? *on_axis : driver.measurements.front()).raw_spk_ir;
    if (ir.empty())
        return std::nullopt;

    return RoomPosition{std::string(trim(project::driver_display_name(project, index))), ir, index,
                        static_cast<std::uint32_t>(driver.init_fs)};
}

RoomAnalysisKey room_analysis_key(const project::Project& project) {
    RoomAnalysisKey key;
    const std::span<const project::Driver> drivers = project.drivers();
    for (std::size_t index = 0; index < drivers.size(); ++index) {
        if (!drivers[index].enabled)
            continue;
        if (std::optional<RoomPosition> position = room_position(project, index))
            key.push_back(std::move(*position));
    }
    return key;
}

} // namespace korvel::acoustics
