#pragma once

#include "agent/tools/tool.h"
#include "app/rotation_table/table_state.h"

/// The assistant's tools of the rotation table: its report, its settings and connection, a move, a stop.
namespace korvel::agent {

std::vector<Tool> turntable_tools();

/// Where the table stands, as far as Korvel may tell it, by the panel's rule: nothing until the table has answered,
/// then its angle, or that it is unknown and how to set it again.
std::string turntable_angle_words(const app::RotationTableState& table);

/// The report of get_turntable: the ports, the connection, the position and the settings.
std::string describe_turntable(app::KorvelApp& app);

/// Connects, disconnects and changes the table's settings, step by step: what a later refusal finds stays applied.
ToolOutcome set_turntable(const ToolCall& call);

/// The arguments of set_turntable; the SPL Turntable's are read but not offered in its schema.
std::vector<Field> set_turntable_fields();

inline constexpr std::string_view scan_running_refusal =
    "A turntable scan is running: wait for its end (or the user stops it).";
inline constexpr std::string_view moving_refusal = "The turntable is moving: wait for it to stop.";
inline constexpr std::string_view rules_missing =
    "Linux does not let Korvel open the turntable's controller yet: the user clicks \"Allow the controllers\" in "
    "Korvel's Settings > Rotation Table (it asks for the administrator password), then unplugs and replugs the "
    "controller.";

} // namespace korvel::agent
