#pragma once

#include "agent/tools/commits.h"
#include "agent/tools/tool.h"
#include "app/rotation_table/table_state.h"

/// The assistant's tools of the rotation table: its report, its settings and connection, a move, a stop.
namespace korvel::agent {

/// What the tools of the rotation table read and change: the table and its settings, the machine that it is plugged
/// into, and the captures that a move or a listing of the ports must not disturb.
struct TurntableToolsSlice {
    app::RotationTableState& table;
    project::Settings& settings;
    const devices::TableHardware& hardware;
    const Clock& clock;
    const project::Project& project;
    const app::IrSessions& ir_sessions;
    const WakeUp& wake_up;  ///< For the reports of the table's worker.
    view::Toasts& toasts;   ///< Where a failure to connect is told.
    StateSaving save_state; ///< Saves a change of the settings at once.

    app::PortListing port_listing() const { return {hardware, clock, project, ir_sessions}; }
};

using TurntableToolCall = ToolCallOf<TurntableToolsSlice>;

std::vector<ToolOf<TurntableToolsSlice>> turntable_tools();

/// Where the table stands, as far as Korvel may tell it, by the panel's rule: nothing until the table has answered,
/// then its angle, or that it is unknown and how to set it again.
std::string turntable_angle_words(const app::RotationTableState& table);

/// Why the connected table would not make a move now, in the assistant's words, by the rule that the Rotation Table
/// tab asks: what its controller says keeps it from turning, or an angle that Korvel no longer knows. None while it
/// takes one. A move or a scan asks it before it asks the user anything, and again after the user's yes.
std::optional<std::string> turntable_move_refusal(const app::RotationTableState& table);

/// Adds to the answer of a move or a measurement what went wrong with the table and righted itself since the
/// assistant was last told: an error that came and went, a rotation that ended only after the end taken.
void tell_table_mishaps(app::RotationTableState& table, Reply& reply);

/// The report of get_turntable: the ports, the connection, the position and the settings.
std::string describe_turntable(app::RotationTableState& table, const project::RotationTableSettings& settings,
                               const app::PortListing& listing);
std::string describe_turntable(const TurntableToolsSlice& slice);

/// Connects, disconnects and changes the table's settings, step by step: what a later refusal finds stays applied.
ToolOutcome set_turntable(const TurntableToolCall& call);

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
