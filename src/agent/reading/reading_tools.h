#pragma once

#include "agent/descriptions/project_description.h"
#include "agent/tools/commits.h"
#include "agent/tools/tool.h"
#include "app/parts.h"
#include "devices/dsp3/upload_run.h"

namespace korvel::agent {

/// What the reading tools read.
struct ReadingToolsSlice {
    const project::Project& project;
    const project::Settings& settings;
    const engine::Engine& engine;
    const app::SessionState& session;
    const app::FileStanding& file; ///< How the project's file was read and saved.
    const app::WindowState& windows;
    const app::IrSessions& ir_sessions;
    const devices::dsp3::UploadState& dsp3_upload; ///< The DSP3 manager's send of the project.
    Commits commits;

    DescribedProject described() const;
};

/// The tools that tell what the project holds, what is wrong with it and what to do next.
std::vector<ToolOf<ReadingToolsSlice>> reading_tools();

} // namespace korvel::agent
