#pragma once

#include "base/tests/support/test_clocks.h"
#include "devices/rotation_table/connection.h"
#include "devices/rotation_table/tests/support/pseudo_terminal.h"
#include "devices/rotation_table/tests/support/simulated_line.h"

#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace korvel::devices::testing {

/// A ComXim turntable, as a server on the loopback or on a pseudo-terminal, as its guide describes it: it answers each
/// command "CR+OK;", turns at its speed and says "CR+EVENT=TB_END;" at the end of a rotation, or "CR+EVENT=TB_PAUSE;"
/// when stopped. Its heartbeat is on, as the guide says it is by default: "#" every second, and "###" once the
/// terminal has sent it neither a "#" nor a command for over 3 s, which is when the table takes the terminal for gone,
/// until it hears a "#" again. Both run in its clock's time, whatever the time scale of its turns.
class ComXimSimulator {
public:
    /// A line inside the process is the serial port of a table whose time, and Korvel's, runs on a lockstep clock.
    enum class Link : std::uint8_t { Tcp, SerialPort, Line };

    struct Options {
        Link link = Link::Tcp;
        double degrees_per_s = 360.0 / 140.0;
        double time_scale = 1.0;
        const Clock* clock = &real_clock(); ///< Whose time it turns and beats its heart in; it outlives the table.
        /// The clock of a table on a line inside the process, which then replaces `clock`.
        const LockstepClock* lockstep = nullptr;
        std::optional<std::size_t> lost_after_turns; ///< The link drops when this many rotations have begun.
        /// The link drops as the table passes this angle inside a rotation, and the table turns on to its target.
        std::optional<double> lost_at_deg;
        /// Each rotation is refused "CR+ERR=<code>;", and the table stays where it is.
        std::optional<int> refuses_turns;
        /// A stray "CR+EVENT=TB_END;", this long after each rotation began (in the table's time), before its own.
        std::optional<double> early_end_after_s;
        /// The same at this share of each rotation's own time, from its second rotation on.
        std::optional<double> early_end_at_share;
        /// The same at a share of each rotation's own time of its own: the first share in the first rotation, and so
        /// on; the rotations past the last share have none.
        std::vector<double> early_end_shares;
        /// A stray "CR+EVENT=TB_END;" this long after each rotation's own end, in the table's time, unless the next
        /// rotation begins first.
        std::optional<double> stray_end_after_arrival_s;
        /// What each rotation takes on top of its turn at the table's speed, in the table's time: its ramps up and
        /// down and the link's delay, half before it starts to turn and half once it stands at its target, before it
        /// says its end.
        double fixed_cost_s = 0.0;
        bool heartbeat = true;
        /// It says nothing more, heartbeat included, as the table passes this angle inside a rotation, and turns on to
        /// its target.
        std::optional<double> silent_at_deg;
        /// It pauses by itself (its own button, another terminal) as it passes this angle inside a rotation, and says
        /// "CR+EVENT=TB_PAUSE;".
        std::optional<double> paused_at_deg;
        std::string before_replies; ///< Stray bytes written before each reply, as a line's noise.
    };

    explicit ComXimSimulator(Options options);
    ~ComXimSimulator();

    /// Where Korvel reaches it: "127.0.0.1" with `port()` over TCP, else the pseudo-terminal's path.
    std::string address() const;
    /// Opens Korvel's end of the line inside the process.
    std::unique_ptr<ByteLink> open_line();
    std::uint16_t port() const { return port_; }

    /// The machine's hardware as Korvel knows it, with the fastest table's time for a turn as fast as this table's
    /// time runs.
    TableHardware hardware() const;

    /// The signed rotation of each TRUNSINGLE, counter-clockwise positive, in order.
    std::vector<double> turns() const;
    std::vector<std::string> commands() const;
    /// Where the table stands, counter-clockwise from where it started.
    double angle_deg() const;
    bool turning() const;
    /// The heartbeats sent, and how many times the table took the terminal for gone.
    std::size_t heartbeats() const;
    /// The terminal's heartbeats that it heard.
    std::size_t heard_heartbeats() const;
    std::size_t lapses() const;
    /// Where the table stood, counter-clockwise from where it started, when each rotation's end was said.
    std::vector<double> ends_said_at_deg() const;
    /// When each rotation's own end was said, in its clock's time: the moment that it stood at its target.
    std::vector<Instant> own_ends_at() const;
    /// When the link dropped.
    std::optional<Instant> event_at() const;

private:
    void run(std::stop_token stop);
    void serve(std::stop_token stop, const std::function<std::string(std::chrono::milliseconds)>& read,
               const std::function<void(std::string_view)>& write);
    std::string take_command(const std::string& command);

    Options options_;
    std::optional<PseudoTerminal> terminal_;
    std::optional<SimulatedLine> line_;
    /// The table's thread on the line's clock, from before it starts: the clock must not run on without it.
    std::optional<LockstepClock::Runner> line_runner_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<double> turns_;
    std::vector<std::string> commands_;
    double angle_deg_ = 0.0;
    double target_deg_ = 0.0;
    bool turning_ = false;
    double turn_from_deg_ = 0.0;
    double turn_time_s_ = 0.0; ///< Of the rotation under way, in the table's time.
    bool early_end_said_ = false;
    std::optional<double> stray_end_in_s_; ///< Of the stray end due after the last rotation's own end.

    std::vector<double> ends_said_at_deg_;
    std::vector<Instant> own_ends_at_;
    bool lost_ = false;
    bool silent_ = false;
    std::size_t heartbeats_ = 0;
    std::size_t lapses_ = 0;
    std::size_t heard_heartbeats_ = 0;
    std::optional<Instant> event_at_;
    std::jthread thread_;
};

} // namespace korvel::devices::testing
