#pragma once

#include "agent/descriptions/project_description.h"
#include "agent/tools/commits.h"
#include "agent/tools/tool.h"
#include "app/parts.h"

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
    Commits commits;

    DescribedProject described() const;
};

/// The tools that tell what the project holds, what is wrong with it and what to do next.
std::vector<ToolOf<ReadingToolsSlice>> reading_tools();

} // namespace korvel::agent
