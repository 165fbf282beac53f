#pragma once

#include <cstdint>

namespace korvel::app {

struct KorvelApp;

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
void reset_graph_section(KorvelApp& app, GraphSection section);

} // namespace korvel::app
