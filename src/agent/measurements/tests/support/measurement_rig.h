#pragma once

#include "agent/measurements/measurement_tools.h"
#include "agent/tests/support/slice_rig.h"
#include "app/tests/support/ir_window_parts.h"

#include <filesystem>
#include <optional>

namespace korvel::agent {

/// The measurement tools called with their own slice: a project, its engine and commit, and what the drivers'
/// impulse-response windows work on (the sound card, the windows' sessions, the files being read), without the
/// application. Each frame delivers the files read and polls the sound card before its commit, as the application's
/// frame does.
struct MeasurementRig : ToolRig<MeasurementToolsSlice> {
    explicit MeasurementRig(project::Project opened)
        : ToolRig(std::move(opened), measurement_tools(), measurement_slice) {}

    static MeasurementToolsSlice measurement_slice(SliceRig& rig) {
        MeasurementRig& measuring = static_cast<MeasurementRig&>(rig);
        return {.project = measuring.project,
                .settings = measuring.settings,
                .engine = measuring.engine,
                .audio = measuring.parts.audio,
                .windows = measuring.windows,
                .ir_sessions = measuring.parts.ir_sessions,
                .toasts = measuring.toasts,
                .reading = measuring.parts.reading,
                .wake_up = measuring.wake_up,
                .project_file = measuring.project_file,
                .commits = measuring.commits(),
                .open_driver_ir_window = [&measuring](std::size_t driver) {
                    app::open_driver_ir_window(measuring.parts.context(), driver);
                }};
    }

    void frame() override {
        parts.poll();
        ToolRig::frame();
    }

    std::optional<std::filesystem::path> project_file;
    app::IrWindowParts parts{*this};
    app::IrSessions& ir_sessions = parts.ir_sessions;
};

} // namespace korvel::agent
