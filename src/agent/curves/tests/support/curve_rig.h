#pragma once

#include "agent/curves/curve_tools.h"
#include "agent/tests/support/slice_rig.h"
#include "project/project.h"

/// The curve tools called with their own slice of a project and its engine, without the application.
namespace korvel::agent {

inline CurveToolsSlice curve_slice(SliceRig& rig) {
    return {.project = rig.project,
            .settings = rig.settings,
            .engine = rig.engine,
            .wake_up = rig.wake_up,
            .commits = rig.commits()};
}

struct CurveRig : ToolRig<CurveToolsSlice> {
    CurveRig() : ToolRig(project::default_project(), curve_tools(), curve_slice) {}
};

} // namespace korvel::agent
