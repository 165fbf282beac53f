#pragma once

#include "devices/rotation_table/tic.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace korvel::devices::testing {

/// A Pololu Tic behind the USB transport: its requests, its variables, its safe start and its command time-out.
class TicSimulator {
public:
    struct Options {
        double steps_per_s = 2000.0;
    };

    TicSimulator() : TicSimulator(Options{}) {}
    explicit TicSimulator(Options options);
    ~TicSimulator();

    /// A transport to it, as the worker takes one.
    std::unique_ptr<UsbTransport> transport();

    /// Each target position it was given, in order.
    std::vector<std::int32_t> targets() const;
    bool energized() const;
    std::int32_t position() const;
    /// Whether its command time-out ever stopped it.
    bool timed_out() const;
    /// Makes every later transfer fail, as an unplugged device does.
    void unplug();

private:
    class Transport;
    struct State;
    void run(std::stop_token stop);

    std::shared_ptr<State> state_;
    std::jthread thread_;
};

} // namespace korvel::devices::testing
