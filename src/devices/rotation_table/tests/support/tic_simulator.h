#pragma once

#include "base/clock.h"
#include "base/tests/support/test_clocks.h"
#include "devices/rotation_table/tic.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

namespace korvel::devices::testing {

/// A Pololu Tic behind Korvel's USB transport, as its user's guide describes it: its requests, its variables (operation
/// state, energized flag, error status bits), its safe start, its command time-out, and its error handling. A motor
/// driver error or a low VIN resets it and de-energizes the motor, as the "De-energize" command does; the other errors
/// are soft errors, answered by its soft error response: by default it decelerates to a stop and holds there,
/// energized. Controlled over USB, it sets its safe start violation whenever it is not in normal operation, so that
/// it starts again only after an "Exit safe start".
class TicSimulator {
public:
    enum class SoftErrorResponse : std::uint8_t { DecelerateToHold, Deenergize };

    struct Options {
        double steps_per_s = 2000.0;
        SoftErrorResponse soft_error_response = SoftErrorResponse::DecelerateToHold; ///< The guide's default.
        /// How fast it brakes to a hold on a soft error; it turns at its speed or stands, otherwise.
        double deceleration_steps_per_s2 = std::numeric_limits<double>::infinity();
        /// Whose time it turns and times out in; it outlives the Tic.
        const Clock* clock = &real_clock();
        /// A clock that the Tic and Korvel's worker share, which then replaces `clock`: it moves on only while both
        /// wait, the worker on `worker_clock()`.
        const LockstepClock* lockstep = nullptr;
        /// Energized before Korvel connects, as its own program or an earlier connection left it: in safe start still,
        /// as a Tic controlled over USB stands until it is told to leave it.
        bool energized = false;
    };

    TicSimulator() : TicSimulator(Options{}) {}
    explicit TicSimulator(Options options);
    ~TicSimulator();

    /// A transport to it, as the worker takes one.
    std::unique_ptr<UsbTransport> transport();
    /// The clock of the worker that takes the transport, on a lockstep clock: its waits, and the transfers that stall,
    /// take their time on that clock.
    const Clock& worker_clock() const;

    /// Each target position it was given, in order.
    std::vector<std::int32_t> targets() const;
    bool energized() const;
    std::int32_t position() const;
    /// Whether its motor turns, on its way or braking to a hold.
    bool turning() const;
    /// Whether its command time-out ever stopped it.
    bool timed_out() const;
    /// An error that stops the motor, as its cause would raise it: a low supply, the kill switch, its driver, the
    /// "De-energize" button of the Tic's own program...
    void raise_error(tic::Error error);
    /// Its cause is gone.
    void clear_error(tic::Error error);
    /// Makes every later transfer fail, as an unplugged device does.
    void unplug();
    /// The next transfer takes this long in its clock's time, as a USB bus that stalls.
    void stall_next_transfer(Duration stall);
    /// Korvel's next command comes `late` after the Tic's command time-out ran out, as one held up on a busy bus: the
    /// Tic stops on the time-out, and the command clears it as it comes, leaving only the safe start violation that
    /// followed from it, and the time-out among the errors that occurred.
    void hold_next_command_past_timeout(Duration late);
    /// Sets its "position uncertain" flag as its own homing, started from its buttons or its program, does.
    void start_homing_elsewhere();
    /// Its "position uncertain" flag.
    bool position_uncertain() const;
    /// Calls `strike` from the Tic's own thread once its position comes to `step`, in its clock's time.
    void strike_at(std::int32_t step, std::function<void(TicSimulator&)> strike);
    /// When that strike came.
    std::optional<Instant> struck_at() const;

private:
    class Transport;
    class WorkerClock;
    struct State;
    void run(std::stop_token stop);

    std::shared_ptr<State> state_;
    mutable std::mutex strike_mutex_;
    std::optional<std::int32_t> strike_step_;
    std::function<void(TicSimulator&)> strike_;
    std::optional<Instant> struck_at_;
    std::unique_ptr<WorkerClock> worker_clock_;
    /// The Tic's thread on the lockstep clock, from before it starts.
    std::optional<LockstepClock::Runner> runner_;
    std::jthread thread_;
};

/// What may stop a Tic in a move, as its documented error bits and flags say, and the words that name it.
struct TicMishap {
    std::string_view name;
    std::function<void(TicSimulator&)> strike; ///< Empty: the move ends done at its target.
    std::string_view fault_has;
    /// How soon after striking it is told; none: a stalled transfer, told once it ends.
    std::optional<Duration> within = std::chrono::seconds(1);
    /// How long the motor may turn on after striking before the Tic stops it.
    Duration turns_on{};
    /// Korvel connects to it energized, standing in safe start.
    bool found_energized = false;
    /// What is told of it when the move is too short for it to stop the motor, which then comes to its target first
    /// and meets it standing there.
    std::string_view standing_has = {};
};

/// Every documented error bit raised in a move, the Tic's own homing, a transfer stalled past its time-out, a time-out
/// that came and went between two readings, and a Tic found energized in safe start, which moves all the same.
std::vector<TicMishap> every_tic_mishap();

/// A step of a move to 1600 steps early enough that a soft error, which brakes the motor to a hold in a quarter of a
/// second, stops it short of its target, though the motor turns on for `turns_on` before the Tic stops it; none when
/// the move is too short for any.
std::optional<std::int32_t> step_that_brakes_short_of_1600(double steps_per_s, std::mt19937& random,
                                                           Duration turns_on = {});

} // namespace korvel::devices::testing
