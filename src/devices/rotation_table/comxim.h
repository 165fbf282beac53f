#pragma once

#include "devices/rotation_table/byte_link.h"
#include "devices/rotation_table/grbl.h"
#include "devices/rotation_table/table_link.h"

/// A ComXim turntable, over its serial port (115200 baud) or its own Wi-Fi network (TCP port 8181). It turns by
/// relative moves, each within half a turn, and says when a rotation ends; it does not say where it stands, so Korvel
/// counts its angle from where it stood when connected, and knows it no more once a rotation stops inside.
namespace korvel::devices {

inline constexpr std::uint32_t comxim_baud = 115200;
inline constexpr std::uint16_t comxim_tcp_port = 8181;

/// The settings as a worker uses them: a level above 127 becomes 127, times that are no number their defaults.
project::ComXimSettings limited_comxim_settings(project::ComXimSettings settings);

/// The command that turns the table by a rotation, counter-clockwise seen from above when positive (clockwise when
/// inverted): "CT+TRUNSINGLE(1,30);".
std::string comxim_turn_command(double rotation_deg, bool inverted);

/// The time that the slowest model takes for a turn.
inline constexpr double comxim_seconds_a_turn = 140.0;

/// The time that a rotation takes at `seconds_a_turn`, within a full turn (a turn when the rotation is no number).
double comxim_travel_s(double rotation_deg, double seconds_a_turn = comxim_seconds_a_turn);

/// Connects through the link, which `link_name` names in the messages. No rotation ends sooner than it takes at
/// `seconds_a_turn`: an earlier end is not taken as its arrival.
std::unique_ptr<RotationTable> connect_comxim(LinkOpener open, std::string link_name, project::ComXimSettings settings,
                                              double seconds_a_turn, WakeUp wake_up);

} // namespace korvel::devices
