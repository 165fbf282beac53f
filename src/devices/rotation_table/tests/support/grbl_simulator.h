#pragma once

#include "devices/rotation_table/tests/support/pseudo_terminal.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace korvel::devices::testing {

/// A GRBL 1.1 board on a pseudo-terminal, as its published documentation describes it, for the commands that Korvel
/// uses: it greets when its port is opened or on a soft reset, reports its status on "?", lists its settings on "$$",
/// moves its X axis at the feed of each G1 within its maximum rate and acceleration, holds on "!", raises alarms, and
/// can go silent or lose its link.
class GrblSimulator {
public:
    struct Options {
        double time_scale = 1.0;          ///< How many times faster than a real board it moves.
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
        /// A soft reset sets the G-code state back to its defaults, the G92 offset with it (the work offsets of G54
        /// to G59 are kept in EEPROM); true for a build that keeps it.
        bool reset_keeps_g92 = false;
    };

    GrblSimulator() : GrblSimulator(Options{}) {}
    explicit GrblSimulator(Options options);
    ~GrblSimulator();

    const std::string& path() const { return terminal_.path(); }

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
    /// When the board last raised an alarm, went silent or lost its link.
    std::optional<std::chrono::steady_clock::time_point> event_at() const;

private:
    enum class Motion : std::uint8_t { Idle, Run, Holding, Held };

    void run(std::stop_token stop);
    void take_byte(char c, std::string& partial);
    void take_line(const std::string& line);
    void reset();
    void advance(double elapsed_s);
    void raise_alarm(int code);
    std::string status() const;

    Options options_;
    PseudoTerminal terminal_;
    mutable std::mutex mutex_;
    std::vector<double> targets_;
    std::vector<std::string> lines_;
    std::string realtime_;
    double machine_x_ = 0.0;
    double work_offset_x_ = 0.0;
    double target_x_ = 0.0;
    double feed_deg_per_s_ = 0.0;
    double speed_deg_per_s_ = 0.0;
    Motion motion_ = Motion::Idle;
    bool alarmed_ = false;
    bool waits_for_reset_ = false;
    bool silent_ = false;
    std::atomic<bool> unplug_ = false;
    std::atomic<bool> reset_pressed_ = false;
    std::optional<std::chrono::steady_clock::time_point> event_at_;
    std::jthread thread_;
};

} // namespace korvel::devices::testing
