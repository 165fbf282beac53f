#pragma once

#include "agent/tools/change.h"
#include "agent/tools/tool.h"
#include "project/project.h"

#include <cstdint>
#include <string>

/// The assistant's tools of the speaker geometry: the report, the enclosures and each driver's place in them.
namespace korvel::agent {

/// The geometry tools read and change the project, and end as any change does: a change's slice is theirs.
using GeometryToolCall = ToolCallOf<ChangeSlice>;

std::vector<ToolOf<ChangeSlice>> geometry_tools();

/// The geometry as the assistant reads it: calculation distance, warnings, each enclosure and its drivers.
std::string describe_geometry(const project::Project& project);

/// How an enclosure stood for the measurements of one plane.
std::string describe_pose(const project::MeasurementPose& pose, bool vertical_plane);

/// A cone, vent or passive radiator, with its place and size.
std::string describe_radiator(const project::Radiator& radiator);

/// The enclosure that a value names: its id (a number, or a text of digits), else its name in any case.
Result<std::uint32_t> resolve_enclosure_param(const project::Project& project, const Json& value);

/// The kind of radiator that an item's `kind` names ("cone" or "driver", "vent" or "port", "passive_radiator"); nothing
/// when it has none.
Result<std::optional<project::NearFieldElementKind>> read_radiator_kind(const Json& item);

/// Refuses a tool of the geometry in a room calibration.
Status ensure_loudspeaker_geometry(const project::Project& project);

ToolOutcome get_geometry(const GeometryToolCall& call);
ToolOutcome set_enclosure(const GeometryToolCall& call);
ToolOutcome set_driver_geometry(const GeometryToolCall& call);

} // namespace korvel::agent
