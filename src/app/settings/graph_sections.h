#pragma once

#include <cstdint>

namespace korvel::app {

struct SettingTargets;

/// The groups of graph settings that are reset together.
enum class GraphSection : std::uint8_t {
    Display,
    Truncation,
    FrequencyAxis,
    MagnitudeBounds,
    Sonogram,
    Spectrogram,
    ImpulseDisplay,
    ResponseOverlays,
    Order,
    DefaultVisibility,
    DefaultOverlays,
};

/// Puts a section back to its defaults, and has the open project and the open analysis windows follow even if they
/// were in force already.
void reset_graph_section(const SettingTargets& targets, GraphSection section);

} // namespace korvel::app
