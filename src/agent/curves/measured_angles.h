#pragma once

#include "agent/tools/params.h"
#include "engine/directivity/angles.h"
#include "project/project.h"

/// How the assistant names a direction, and which measurement that is.
namespace korvel::agent {

/// `horizontal_angle` and `vertical_angle`; nothing when neither is given, else 0 for the one that is not.
std::optional<engine::AnglePair> read_angle_params(ParamReader& read);

/// Whether a direction was given and is not the axis.
bool is_off_axis(std::optional<engine::AnglePair> angles);

/// "on axis", "at 30° horizontal" or "at 30° horizontal, 10° vertical".
std::string angle_phrase(engine::AnglePair angles);

/// The directions in which the driver holds an impulse response.
std::vector<engine::AnglePair> measured_directions(const project::Driver& driver);

/// "horizontal: -30°, 0°, 30°; vertical: 10°; off both planes: (30°, 10°)", or "no measurement".
std::string describe_measured_angles(std::vector<engine::AnglePair> directions);

/// The driver's measurement in this direction, or else its selected one; never null.
Result<const project::OffAxisMeasurement*> find_measurement_at_angle(const project::Project& project, std::size_t index,
                                                                     std::optional<engine::AnglePair> angles);

/// Refuses, with the directions that are there, unless an enabled driver was measured in this one.
Status ensure_measured_at_angle(const project::Project& project, engine::AnglePair angles);

} // namespace korvel::agent
