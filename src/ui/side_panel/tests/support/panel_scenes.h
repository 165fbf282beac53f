#pragma once

#include "project/project.h"

#include <string_view>
#include <vector>

/// Projects that between them show everything the side panel has.
namespace korvel::ui::fixtures {

/// A loudspeaker of measured drivers; the first two are crossed over and linked.
project::Project measured_loudspeaker(std::size_t drivers);

/// A three-way for an amplifier, with its first driver measured.
project::Project amplifier_project(project::FirPosition position);

struct PanelScene {
    std::string_view name;
    project::Project project;
};

/// At least one for each project mode.
std::vector<PanelScene> panel_scenes();

} // namespace korvel::ui::fixtures
