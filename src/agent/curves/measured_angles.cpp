#include "agent/curves/measured_angles.h"

#include "agent/tools/driver_lookup.h"

#include <algorithm>

namespace korvel::agent {

using engine::AnglePair;

std::optional<AnglePair> read_angle_params(ParamReader& read) {
    const std::optional<std::int32_t> horizontal = read.degrees("horizontal_angle");
    const std::optional<std::int32_t> vertical = read.degrees("vertical_angle");
    if (!horizontal && !vertical)
        return std::nullopt;
    return AnglePair{horizontal.value_or(0), vertical.value_or(0)};
}

bool is_off_axis(std::optional<AnglePair> angles) {
    return angles && *angles != AnglePair{};
}

std::string angle_phrase(AnglePair angles) {
    if (angles.vertical == 0)
        return angles.horizontal == 0 ? "on axis" : sformat("at {}° horizontal", angles.horizontal);
    return angles.horizontal == 0 ? sformat("at {}° vertical", angles.vertical)
                                  : sformat("at {}° horizontal, {}° vertical", angles.horizontal, angles.vertical);
}

std::vector<AnglePair> measured_directions(const project::Driver& driver) {
    std::vector<AnglePair> directions;
    for (const project::MeasuredInput& measurement : driver.measurements) {
        if (!measurement.raw_spk_ir.empty())
            directions.push_back(engine::angles_of(measurement));
    }
    return directions;
}

std::string describe_measured_angles(std::vector<AnglePair> directions) {
    if (directions.empty())
        return "no measurement";
    std::ranges::sort(directions);
    directions.erase(std::unique(directions.begin(), directions.end()), directions.end());

    std::vector<std::string> horizontal, vertical, off_planes;
    for (const AnglePair angles : directions) {
        if (angles.vertical == 0)
            horizontal.push_back(sformat("{}°", angles.horizontal));
        else if (angles.horizontal == 0)
            vertical.push_back(sformat("{}°", angles.vertical));
        else
            off_planes.push_back(sformat("({}°, {}°)", angles.horizontal, angles.vertical));
    }
    std::string text = "horizontal: " + (horizontal.empty() ? "none" : join(horizontal, ", "));
    if (!vertical.empty())
        text += "; vertical: " + join(vertical, ", ");
    if (!off_planes.empty())
        text += "; off both planes: " + join(off_planes, ", ");
    return text;
}

Result<const project::OffAxisMeasurement*> find_measurement_at_angle(const project::Project& project, std::size_t index,
                                                                     std::optional<AnglePair> angles) {
    const project::Driver& driver = project.speakers.at(index);
    const project::OffAxisMeasurement* found =
        angles ? driver.find_measurement(angles->horizontal, angles->vertical) : driver.selected();
    if (found && !found->raw_spk_ir.empty())
        return found;
    if (!angles)
        return fail("{} has no measurement.", driver_label(project, index));
    return fail("{} has no measurement {}: it is measured {}.", driver_label(project, index), angle_phrase(*angles),
                describe_measured_angles(measured_directions(driver)));
}

Status ensure_measured_at_angle(const project::Project& project, AnglePair angles) {
    std::vector<std::string> measured;
    for (std::size_t i = 0; i < project.drivers().size(); ++i) {
        if (!project.drivers()[i].enabled)
            continue;
        const std::vector<AnglePair> directions = measured_directions(project.drivers()[i]);
        if (std::ranges::find(directions, angles) != directions.end())
            return {};
        measured.push_back(sformat("{}: {}", driver_label(project, i), describe_measured_angles(directions)));
    }
    return fail("No enabled driver is measured {}. Measured: {}.", angle_phrase(angles), join(measured, "; "));
}

} // namespace korvel::agent
