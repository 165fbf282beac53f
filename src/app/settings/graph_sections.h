#pragma once

#include <cstdint>

namespace korvel::project {
struct Project;
struct Settings;
} // namespace korvel::project

namespace korvel::app {

/// The groups of graph settings that are reset together.
enum class GraphSection : std::uint8_t {
    Display,
    Truncation,
    FrequencyAxis,
    MagnitudeBounds,
    ImpulseDisplay,
    ResponseOverlays,
    Order,
    DefaultVisibility,
    DefaultOverlays,
};

/// Puts a section back to its defaults, and has the open project follow even if they were in force already.
void reset_graph_section(project::Settings& settings, project::Project& project, GraphSection section);

} // namespace korvel::app
