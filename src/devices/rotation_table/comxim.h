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
/// The time that the fastest table takes for a turn, at 30° a second: no rotation of any table ends sooner.
inline constexpr double comxim_fastest_seconds_a_turn = 12.0;

/// The time that a rotation takes at `seconds_a_turn`, within a full turn (a turn when the rotation is no number).
double comxim_travel_s(double rotation_deg, double seconds_a_turn = comxim_seconds_a_turn);

/// The longest that a rotation may take: half as long again as on the slowest model, which turns in
/// `slowest_seconds_a_turn`, since a table at a low speed level, with its ramps, is slower than that model at its own;
/// or, once the table has been timed at `timed_speed_deg_s`, half as long again as at that speed when that is longer
/// than the slowest model's time. The time-out margin comes on top.
double comxim_longest_s(double rotation_deg, std::optional<double> timed_speed_deg_s,
                        double slowest_seconds_a_turn = comxim_seconds_a_turn);

/// What Korvel has seen of one table's own speed, from the rotations whose end came as their arrival: the time that
/// a rotation can take at the least, and at the most. A table's speed is the same whatever the rotation, but it
/// ramps up and down: a longer rotation takes at least as long as a shorter one, and a shorter one takes at least its
/// share of a longer one's time.
class ComXimTurnTimes {
public:
    /// For a table no faster than the fastest, which turns in `fastest_seconds_a_turn`.
    explicit ComXimTurnTimes(double fastest_seconds_a_turn = comxim_fastest_seconds_a_turn);

    /// A rotation that ended, as its arrival, after this time. False when it is too short to tell the speed.
    bool add(double rotation_deg, double seconds);
    /// The last rotation added was not timed right: its end was not its arrival.
    void drop_last() {
        if (!seen_.empty())
            seen_.pop_back();
    }
    /// The table's speed changed: what was seen no longer holds.
    void clear() { seen_.clear(); }

    /// The least time of a rotation: that of the fastest table, or half of what this table's rotations say.
    double least_s(double rotation_deg) const;
    /// Whether any rotation of this table was timed.
    bool timed() const { return !seen_.empty(); }
    /// The slowest speed, in degrees a second, that this table's rotations showed, once it has turned.
    std::optional<double> slowest_deg_s() const;

private:
    struct Seen {
        double rotation_deg;
        double seconds;
    };
    double fastest_seconds_a_turn_;
    std::vector<Seen> seen_;
};

/// Connects through the link, which `link_name` names in the messages. A rotation arrives at the table's own end,
/// unless that comes sooner than on the fastest table, which turns in `fastest_seconds_a_turn`, or than half this
/// table's own rotations say: such an end is not taken as its arrival. Its time-outs run on `clock`, which outlives
/// the table.
std::unique_ptr<RotationTable> connect_comxim(LinkOpener open, std::string link_name, project::ComXimSettings settings,
                                              double fastest_seconds_a_turn, WakeUp wake_up,
                                              const Clock& clock = real_clock());

} // namespace korvel::devices
