#pragma once

#include "base/clock.h"
#include "base/tests/support/test_clocks.h"
#include "devices/rotation_table/byte_link.h"
#include "devices/rotation_table/tests/support/pseudo_terminal.h"
#include "devices/rotation_table/tests/support/simulated_line.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace korvel::devices::testing {

/// A GRBL 1.1 board on a pseudo-terminal, or on a line inside the process, as its published interface document
/// describes it: it greets when its port is opened or on a soft reset, reports its status on "?" in each of the
/// document's states (Idle, Run, Hold:0/1, Jog, Alarm, Door:0-3, Check, Sleep), lists its settings on "$$", queues each
/// G1 in its planner buffer and answers "ok" once the move is queued, not made, moves its X axis through the queue at
/// each move's feed within its maximum rate and acceleration, holds on "!" or its button and resumes on "~", cancels a
/// jog on 0x85, stops behind its safety door, raises alarms, and can start again, go silent or lose its link.
class GrblSimulator {
public:
    struct Options {
        double time_scale = 1.0;            ///< How many times faster than a real board it moves.
        const Clock* clock = &real_clock(); ///< Whose time it moves in; it outlives the board.
        /// The clock of a board on a line inside the process, which then replaces `clock`: the board, and Korvel's
        /// worker on the line's other end, move on only while both wait.
        const LockstepClock* lockstep = nullptr;
        bool alarmed = false;             ///< It takes no move until "$X".
        bool greets = true;               ///< False: a port where something else, which never answers, is plugged in.
        double max_rate_deg_min = 720;    ///< "$110", the X axis' rate limit.
        double acceleration_deg_s2 = 200; ///< "$120".
        /// A limit switch that the table hits on its way past this angle: "ALARM:1".
        std::optional<double> limit_switch_deg;
        /// The cable comes out on the way past this angle: the port hangs up, and the board goes on with its move.
        std::optional<double> unplugged_at_deg;
        /// It stops answering anything, status reports too, on the way past this angle, as a board whose firmware
        /// has hung; its motor goes on.
        std::optional<double> silent_at_deg;
        /// How long, in its clock's time, that silence lasts before it answers again, as a board whose firmware was
        /// held up and goes on; what it was sent meanwhile is lost. None: it stays silent.
        std::optional<double> silent_for_s;
        /// Soft limits ($20=1): its machine position may reach this far either side of 0. A move whose target lies
        /// beyond is never made: standing, the board raises ALARM:2 at once; turning, it first holds the move
        /// ("Hold:1") and brakes it to a stop, and then raises the alarm. Its position is kept either way, and it
        /// waits for a reset ("[MSG:Reset to continue]").
        std::optional<double> soft_limit_deg;
        /// A build that still answers "?" while it waits for its reset after a limit's alarm.
        bool reports_in_limit_alarm = false;
        /// A soft reset sets the G-code state back to its defaults, the G92 offset with it (the work offsets of G54
        /// to G59 are kept in EEPROM); true for a build that keeps it.
        bool reset_keeps_g92 = false;
        /// How often it greets when its port opens: twice when the port's reset line toggles twice, and the lines sent
        /// between the two greetings, 0.3 s apart, are lost unanswered.
        int greetings = 1;
        /// On the way past these angles: it starts again as on power-up (its position counted from 0 again, no
        /// alarm); its hold button is pressed; its safety door is opened.
        std::optional<double> restart_at_deg;
        std::optional<double> hold_at_deg;
        /// On the way past this angle its reset button is pressed, as `press_reset` does.
        std::optional<double> reset_at_deg;
        std::optional<double> door_at_deg;
        /// On the way past this angle its homing cycle starts, as its own button or a homing at power-up would: "Home"
        /// while the table runs back 30° to its switch at half its rate, where its machine position becomes 0.
        std::optional<double> home_at_deg;
    };

    GrblSimulator() : GrblSimulator(Options{}) {}
    explicit GrblSimulator(Options options);
    ~GrblSimulator();

    /// The pseudo-terminal's path, or a name for the line inside the process.
    const std::string& path() const;
    /// Korvel's end of the line inside the process; it may be opened once.
    std::unique_ptr<ByteLink> open_line();

    /// The X of each G1 it was given, in order.
    std::vector<double> targets() const;
    /// Every line it was given, in order.
    std::vector<std::string> lines() const;
    /// Every real-time command it was given ('?' apart), in order.
    std::string realtime_commands() const;
    /// Where the axis stands in work coordinates, and in machine coordinates.
    double position_deg() const;
    double machine_deg() const;
    bool moving() const;
    bool alarmed() const;

    /// The cable comes out now.
    void unplug() { unplug_ = true; }
    /// The reset button of the board is pressed now.
    void press_reset() { reset_pressed_ = true; }
    /// Its cycle-start button ('~'): a held move goes on.
    void press_cycle_start();
    /// Its safety door is opened now: a move under way brakes to a stop ("Door:2", then "Door:1").
    void open_door();
    /// Its safety door is closed again.
    void close_door();
    /// Whether its safety door is open.
    bool door_open() const;
    /// When the board last raised an alarm, went silent or lost its link.
    std::optional<Instant> event_at() const;
    /// Up to when, on its clock, it has moved its motor on, or found it standing.
    std::optional<Instant> moved_on_at() const;
    /// Whether a press of its buttons waits to be taken.
    bool button_pending() const { return cycle_start_pressed_ || reset_pressed_; }
    /// How long its silence lasted, in its clock's time, once it answers again, and whether its motor still turned
    /// then.
    struct Silence {
        double lasted_s;
        bool turning_after;
    };
    std::optional<Silence> silence() const;

private:
    enum class Motion : std::uint8_t { Idle, Run, Holding, Held, Resuming, Homing };

    /// A move in its planner buffer, its target in machine coordinates.
    struct Block {
        double target_x;
        double feed_deg_per_s;
        bool jog;
    };

    void run(std::stop_token stop);
    /// What came within the time-out, on the board's clock.
    std::string read(std::chrono::milliseconds timeout, std::stop_token stop);
    void write(std::string_view bytes);
    /// Whether Korvel holds the port open.
    bool opened() const;
    void hang_up();
    /// Waits on the board's clock, as it starts up.
    void pause(std::chrono::milliseconds span, std::stop_token stop);
    void take_byte(char c, std::string& partial);
    void take_line(const std::string& line);
    void reset();
    void restart();
    void hold();
    void cycle_start();
    void cancel_jog();
    void start_next_block();
    bool planner_full() const;
    bool waits_for_sync() const;
    void take_waiting_line(std::string& partial);
    void drop_queue();
    void advance(double elapsed_s);
    void raise_alarm(int code);
    bool waits_for_reset() const;
    bool still_silent(Instant now);
    bool soft_limit_stopped();
    bool beyond_soft_limit(std::string_view upper) const;
    std::string status() const;

    Options options_;
    std::optional<PseudoTerminal> terminal_;
    std::optional<SimulatedLine> line_;
    std::atomic<bool> line_opened_ = false;
    /// The board's thread on the line's clock, from before it starts: the clock must not run on without it.
    std::optional<LockstepClock::Runner> line_runner_;
    mutable std::mutex mutex_;
    std::vector<double> targets_;
    std::vector<std::string> lines_;
    std::string realtime_;
    double machine_x_ = 0.0;
    double work_offset_x_ = 0.0;
    double target_x_ = 0.0;
    std::deque<Block> planner_;               ///< The moves queued behind the one under way.
    std::optional<std::string> waiting_line_; ///< A line it reads only once its buffer has room, or its moves are done.
    std::string unread_;                      ///< What came after that line, which it has not read yet.
    double homing_from_x_ = 0.0;
    double feed_deg_per_s_ = 0.0;
    double modal_feed_deg_per_s_ = 6.0; ///< The F of the last move that gave one; 360°/min before any.
    double speed_deg_per_s_ = 0.0;
    Motion motion_ = Motion::Idle;
    bool alarmed_ = false;
    bool door_open_ = false;
    bool door_hold_ = false; ///< The hold under way or complete is the door's.
    bool jogging_ = false;
    bool check_mode_ = false;
    bool asleep_ = false;
    double resuming_left_s_ = 0.0;
    std::atomic<bool> cycle_start_pressed_ = false;
    bool waits_for_reset_ = false;
    bool silent_ = false;
    std::optional<Instant> speaks_again_at_;
    std::optional<Instant> silent_since_;
    std::optional<Silence> silence_;
    bool soft_limit_hold_ = false; ///< It holds the move under way before it raises ALARM:2.
    bool jog_cancelled_ = false;   ///< A jog cancel brakes the jog under way to a stop, and drops it.
    std::atomic<bool> unplug_ = false;
    std::atomic<bool> reset_pressed_ = false;
    std::optional<Instant> event_at_;
    std::optional<Instant> moved_on_at_;
    std::jthread thread_;
};

} // namespace korvel::devices::testing
