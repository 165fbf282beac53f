#pragma once

#include "base/clock.h"
#include "base/tests/support/test_clocks.h"
#include "devices/rotation_table/byte_link.h"

#include <memory>
#include <string>

namespace korvel::devices::testing {

/// A line between Korvel and a simulated controller inside the process, whose every wait runs on a lockstep clock:
/// what one end writes is there for the other at the same moment of the clock, and the clock waits for it to be read,
/// however long the machine keeps either thread from running.
class SimulatedLine {
public:
    explicit SimulatedLine(const LockstepClock& clock) : clock_(clock) {}
    SimulatedLine(const SimulatedLine&) = delete;
    SimulatedLine& operator=(const SimulatedLine&) = delete;

    /// Korvel's end, for a worker's thread, which runs on the clock while it holds the end.
    std::unique_ptr<ByteLink> open_korvel_end();

    /// The controller's end, used by one thread that runs on the clock as `runner`.
    std::string read_controller_end(LockstepClock::Runner& runner, std::chrono::milliseconds timeout,
                                    std::stop_token stop);
    void write_controller_end(std::string_view bytes);
    /// The controller is gone, as a cable pulled out: Korvel's reads fail once they have taken what it wrote.
    void hang_up();

    const LockstepClock& clock() const { return clock_; }

private:
    class KorvelEnd;

    const LockstepClock& clock_;
    std::string to_korvel_;
    std::string to_controller_;
    bool hung_up_ = false;
};

} // namespace korvel::devices::testing
