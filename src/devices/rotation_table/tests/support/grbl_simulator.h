#pragma once

#include "devices/rotation_table/tests/support/pseudo_terminal.h"

#include <mutex>
#include <thread>
#include <vector>

namespace korvel::devices::testing {

/// A GRBL board on a pseudo-terminal, as far as Korvel uses one: it greets when its port is opened or on a soft reset,
/// reports its status on "?", starts alarmed if told to, and moves its X axis at the feed rate of each G1.
class GrblSimulator {
public:
    struct Options {
        double time_scale = 1.0; ///< How many times faster than a real board it moves.
        bool alarmed = false;    ///< It takes no move until "$X".
        bool greets = true;      ///< False: a port where something else, which never answers, is plugged in.
    };

    GrblSimulator() : GrblSimulator(Options{}) {}
    explicit GrblSimulator(Options options);
    ~GrblSimulator();

    const std::string& path() const { return terminal_.path(); }

    /// The X of each G1 it was given, in order.
    std::vector<double> targets() const;
    /// Every line it was given, in order.
    std::vector<std::string> lines() const;
    double position_deg() const;

private:
    void run(std::stop_token stop);
    void take_line(const std::string& line);
    void advance(double elapsed_s);
    std::string status() const;

    Options options_;
    PseudoTerminal terminal_;
    mutable std::mutex mutex_;
    std::vector<double> targets_;
    std::vector<std::string> lines_;
    double machine_x_ = 0.0;
    double work_offset_x_ = 0.0;
    double target_x_ = 0.0;
    double feed_deg_per_s_ = 0.0;
    bool alarmed_ = false;
    std::jthread thread_;
};

} // namespace korvel::devices::testing
