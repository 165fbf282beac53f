#pragma once

#include "agent/tools/outcome.h"
#include "app/parts.h"
#include "project/project.h"
#include "project/settings/calibration_libraries.h"

#include <span>
#include <vector>

namespace korvel::agent {

/// What a driver's impulse-response window shows, a line for each setting; the driver must exist.
std::string describe_measurement_settings(const project::Project& project, const project::Settings& settings,
                                          const app::WindowState& windows, std::size_t index);

/// The texts with commas between them, or "none".
std::string join_or_none(std::span<const std::string> texts);

/// The names in a library of calibrations, likewise.
template <class Library>
std::string calibration_names(const Library& library) {
    std::vector<std::string> names;
    for (const auto& calibration : library)
        names.push_back(calibration.name);
    return join_or_none(names);
}

} // namespace korvel::agent
