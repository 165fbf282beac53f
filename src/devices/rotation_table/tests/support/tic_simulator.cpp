#include "devices/rotation_table/tests/support/tic_simulator.h"

#include "base/tests/support/wait_limit.h"

#include <cmath>

namespace korvel::devices::testing {
namespace {

using namespace std::chrono_literals;

/// The Tic's own command time-out.
constexpr auto command_timeout = 1000ms;

constexpr std::uint16_t intentionally_deenergized = tic::bit(tic::Error::IntentionallyDeenergized);
constexpr std::uint16_t safe_start_violation = tic::bit(tic::Error::SafeStartViolation);
constexpr std::uint16_t command_timeout_error = tic::bit(tic::Error::CommandTimeout);
constexpr std::uint16_t serial_error = tic::bit(tic::Error::SerialError);
/// The errors of its "Reset" state, which de-energize the motor whatever the soft error response.
constexpr std::uint16_t reset_errors = tic::bit(tic::Error::MotorDriverError) | tic::bit(tic::Error::LowVin);

} // namespace

struct TicSimulator::State {
    explicit State(Options chosen) : options(on_its_clock(chosen)), timeout(timeout_on(*options.clock)) {}

    static Options on_its_clock(Options chosen) {
        if (chosen.lockstep)
            chosen.clock = chosen.lockstep;
        return chosen;
    }

    /// A busy machine may hold Korvel's thread past the Tic's second, as it holds a test's waits: on the machine's
    /// clock the time-out grows with the load and the sanitizer, so that only a keep-alive that stopped runs it out.
    /// A clock that Korvel's waits drive has no such gaps.
    static Duration timeout_on(const Clock& clock) {
        return &clock == &real_clock() ? std::max<Duration>(command_timeout, testing_support::scaled(command_timeout))
                                       : Duration(command_timeout);
    }

    mutable std::mutex mutex;
    const Options options;
    const Duration timeout;
    /// Its coils carry current: energized as it starts up and in normal operation, released by its Reset and
    /// De-energized states and by a soft error response that de-energizes, and left as they were by the others.
    bool driver_on = options.energized;
    bool timed_out = false;
    bool unplugged = false;
    std::uint16_t errors = safe_start_violation; ///< It starts in safe start, its motor not intentionally released.
    std::uint32_t errors_occurred = safe_start_violation; ///< Since it was last read and cleared.
    /// Set as it powers up, whenever its motor is released, by an abrupt halt and by homing; cleared only when it is
    /// told its position ("Halt and set position").
    bool position_uncertain = true;
    Duration stall{};
    std::optional<Duration> command_late; ///< How long after its time-out ran out Korvel's next command comes.
    double position = 0.0;
    std::int32_t target = 0;
    double speed = 0.0;     ///< Steps a second, in `direction`.
    double direction = 1.0; ///< +1 or -1.
    Instant last_timeout_reset = options.clock->now();
    Instant moved_at = last_timeout_reset; ///< Up to when the motor was moved on.
    std::vector<std::int32_t> targets;
    /// The worker's thread on the lockstep clock, while it holds a transport.
    LockstepClock::Runner* worker = nullptr;

    /// Waits on the lockstep clock as the worker, or on the machine's.
    void worker_waits(Duration span) {
        if (options.lockstep) {
            LockstepClock::Runner* const runner = worker;
            if (runner)
                runner->wait_until(options.lockstep->now() + span, [] { return false; });
        } else if (options.clock == &real_clock()) {
            std::this_thread::sleep_for(span);
        } else {
            options.clock->waited(span);
        }
    }

    std::vector<std::uint8_t> variables() const {
        std::vector<std::uint8_t> bytes(0x2A, 0);
        const auto put = [&](std::size_t at, std::uint32_t value, std::size_t size) {
            for (std::size_t byte = 0; byte < size; ++byte)
                bytes[at + byte] = static_cast<std::uint8_t>(value >> (8 * byte));
        };
        put(tic::operation_state_offset, static_cast<std::uint32_t>(operation_state()), 1);
        put(tic::flags_offset,
            (energized() ? tic::energized_flag : 0U) | (position_uncertain ? tic::position_uncertain_flag : 0U), 1);
        put(tic::errors_offset, errors, 2);
        put(tic::errors_occurred_offset, errors_occurred, 4);
        put(tic::target_position_offset, static_cast<std::uint32_t>(target), 4);
        put(tic::current_position_offset, static_cast<std::uint32_t>(std::lround(position)), 4);
        put(tic::current_velocity_offset, static_cast<std::uint32_t>(std::lround(direction * speed)), 4);
        return bytes;
    }

    /// Moves the motor on to `now`, as the Tic finds at each moment and at each transfer: toward its target while no
    /// error stops it, until its command time-out runs out when nothing came for its second, and braking to a hold
    /// from then on. A clock that jumps (a transfer that stalled, on a clock that the worker's waits drive) sees the
    /// motor turn up to the moment that its time-out ran out, not one step more or less.
    void advance_to(Instant now) {
        const Instant timeout_at = last_timeout_reset + timeout;
        if (runs() && moved_at < timeout_at && timeout_at < now) {
            move_for(to_seconds(timeout_at - moved_at));
            moved_at = timeout_at;
            stop_on(command_timeout_error);
            timed_out = true;
        }
        if (now > moved_at) {
            move_for(to_seconds(now - moved_at));
            moved_at = now;
        }
    }

    /// The motor over `elapsed_s` with no event between: at its speed toward its target, or braking at its
    /// deceleration on an error that leaves it energized, or standing.
    void move_for(double elapsed_s) {
        const double left = target - position;
        if (runs() && left != 0.0) {
            speed = options.steps_per_s;
            direction = std::copysign(1.0, left);
            const double step = speed * elapsed_s;
            position = std::abs(left) <= step ? target : position + direction * step;
            // At its target it stands: an error that comes after finds nothing to brake.
            if (position == target)
                speed = 0.0;
        } else if (!runs() && driver_on && speed > 0.0) {
            // Its soft error response: it brakes to a stop, and holds there.
            const double deceleration = options.deceleration_steps_per_s2;
            const double stops_in_s = speed / deceleration;
            if (elapsed_s >= stops_in_s) {
                position += direction * speed * stops_in_s / 2.0;
                speed = 0.0;
            } else {
                position += direction * (speed - deceleration * elapsed_s / 2.0) * elapsed_s;
                speed -= deceleration * elapsed_s;
            }
        } else {
            speed = 0.0;
        }
    }

    /// The motor is driven only while no error stops it.
    bool runs() const { return errors == 0; }

    bool energized() const { return driver_on; }

    tic::OperationState operation_state() const {
        if (errors & reset_errors)
            return tic::OperationState::Reset;
        if (errors & intentionally_deenergized)
            return tic::OperationState::Deenergized;
        if (errors & tic::bit(tic::Error::ErrLineHigh))
            return tic::OperationState::WaitingForErrLine;
        return errors ? tic::OperationState::SoftError : tic::OperationState::Normal;
    }

    /// An error that stops the motor. Out of normal operation, its safe start is violated; a soft error, or the ERR
    /// line, gets the soft error response, which by default decelerates the motor to a hold.
    void stop_on(std::uint16_t error) {
        const bool was_normal = errors == 0;
        errors |= error | safe_start_violation;
        errors_occurred |= error | safe_start_violation;
        if ((error & (reset_errors | intentionally_deenergized)) != 0 ||
            (was_normal && options.soft_error_response == SoftErrorResponse::Deenergize)) {
            driver_on = false;
            position_uncertain = true;
        }
    }

    /// An error gone. Back in normal operation, the motor is energized again and goes on to its target.
    void clear(std::uint16_t error) {
        errors &= static_cast<std::uint16_t>(~error);
        if (errors == 0)
            driver_on = true;
    }
};

class TicSimulator::Transport final : public UsbTransport {
public:
    explicit Transport(std::shared_ptr<State> state) : state_(std::move(state)) {
        if (state_->options.lockstep) {
            runner_.emplace(*state_->options.lockstep);
            state_->worker = &*runner_;
        }
    }
    ~Transport() override {
        if (runner_)
            state_->worker = nullptr;
    }
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    Status control_out(std::uint8_t request, std::uint16_t value, std::uint16_t index) override {
        stall();
        hold_past_timeout();
        const std::scoped_lock lock(state_->mutex);
        if (state_->unplugged)
            return fail("No such device (it may have been disconnected)");
        State& tic = *state_;
        tic.advance_to(tic.options.clock->now());
        const auto argument =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(value) | (static_cast<std::uint32_t>(index) << 16U));
        // The commands that clear the serial error and the command time-out, as the guide lists them; "Reset command
        // timeout" clears the time-out alone, and "De-energize" neither.
        const auto heard = [&] {
            tic.last_timeout_reset = tic.options.clock->now();
            tic.clear(serial_error | command_timeout_error);
        };
        switch (request) {
        case tic::set_target_position:
            tic.target = argument;
            tic.targets.push_back(argument);
            heard();
            break;
        case tic::halt_and_set_position:
            tic.position_uncertain = false;
            tic.position = argument;
            tic.target = argument;
            tic.speed = 0.0;
            heard();
            break;
        case tic::halt_and_hold:
            tic.position_uncertain = true;
            tic.target = static_cast<std::int32_t>(std::lround(tic.position));
            tic.speed = 0.0;
            heard();
            break;
        case tic::energize:
            tic.clear(intentionally_deenergized);
            // Out of its De-energized state it starts up, which energizes the motor, and stays so in the soft error
            // that follows (its safe start, over USB): a soft error's response comes only out of normal operation.
            if ((tic.errors & reset_errors) == 0)
                tic.driver_on = true;
            heard();
            break;
        case tic::deenergize: tic.stop_on(intentionally_deenergized); break;
        case tic::exit_safe_start:
            heard();
            // It clears the violation for a moment, which lets the Tic start only when no other error stops it.
            if ((tic.errors & static_cast<std::uint16_t>(~safe_start_violation)) == 0)
                tic.clear(safe_start_violation);
            break;
        case tic::reset_command_timeout:
            tic.last_timeout_reset = tic.options.clock->now();
            tic.clear(command_timeout_error);
            break;
        default: return fail("Pipe error: request 0x{} is not a Tic's", request);
        }
        return {};
    }

    Result<std::vector<std::uint8_t>> control_in(std::uint8_t request, std::uint16_t, std::uint16_t index,
                                                 std::uint16_t length) override {
        stall();
        const std::scoped_lock lock(state_->mutex);
        if (state_->unplugged)
            return fail("No such device (it may have been disconnected)");
        state_->advance_to(state_->options.clock->now());
        if (request != tic::get_variables && request != tic::get_variables_and_clear_errors_occurred)
            return fail("Pipe error");
        const std::vector<std::uint8_t> all = state_->variables();
        if (index + length > all.size())
            return fail("Pipe error");
        if (request == tic::get_variables_and_clear_errors_occurred)
            state_->errors_occurred = 0;
        return std::vector<std::uint8_t>(all.begin() + index, all.begin() + index + length);
    }

private:
    /// A stalled transfer holds the caller, not the Tic.
    void stall() {
        Duration wait{};
        {
            const std::scoped_lock lock(state_->mutex);
            wait = std::exchange(state_->stall, {});
        }
        hold(wait);
    }

    /// A command held up until its time after the Tic's time-out ran out, counted from the last command it heard.
    void hold_past_timeout() {
        Duration wait{};
        {
            const std::scoped_lock lock(state_->mutex);
            const std::optional<Duration> late = std::exchange(state_->command_late, std::nullopt);
            if (!late)
                return;
            wait = state_->last_timeout_reset + state_->timeout + *late - state_->options.clock->now();
        }
        hold(wait);
    }

    void hold(Duration wait) {
        if (wait <= Duration{})
            return;
        // On the machine's clock the transfer takes that long; a clock that Korvel's waits drive moves on by it.
        state_->worker_waits(wait);
    }

    std::shared_ptr<State> state_;
    /// The worker's thread on the lockstep clock, for as long as it holds the transport.
    std::optional<LockstepClock::Runner> runner_;
};

/// The worker's clock on a lockstep clock: what it waits, it waits there.
class TicSimulator::WorkerClock final : public Clock {
public:
    explicit WorkerClock(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Instant now() const override { return state_->options.clock->now(); }
    void waited(Duration span) const override { state_->worker_waits(span); }

private:
    std::shared_ptr<State> state_;
};

TicSimulator::TicSimulator(Options options)
    : state_(std::make_shared<State>(options)), worker_clock_(std::make_unique<WorkerClock>(state_)) {
    if (options.lockstep)
        runner_.emplace(*options.lockstep);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void TicSimulator::strike_at(std::int32_t step, std::function<void(TicSimulator&)> strike) {
    const std::scoped_lock lock(strike_mutex_);
    strike_step_ = step;
    strike_ = std::move(strike);
}

std::optional<Instant> TicSimulator::struck_at() const {
    const std::scoped_lock lock(strike_mutex_);
    return struck_at_;
}

const Clock& TicSimulator::worker_clock() const {
    return *worker_clock_;
}

TicSimulator::~TicSimulator() {
    thread_.request_stop();
}

std::unique_ptr<UsbTransport> TicSimulator::transport() {
    return std::make_unique<Transport>(state_);
}

std::vector<std::int32_t> TicSimulator::targets() const {
    const std::scoped_lock lock(state_->mutex);
    return state_->targets;
}

bool TicSimulator::energized() const {
    const std::scoped_lock lock(state_->mutex);
    return state_->energized();
}

std::int32_t TicSimulator::position() const {
    const std::scoped_lock lock(state_->mutex);
    return static_cast<std::int32_t>(std::lround(state_->position));
}

bool TicSimulator::timed_out() const {
    const std::scoped_lock lock(state_->mutex);
    return state_->timed_out;
}

void TicSimulator::raise_error(tic::Error error) {
    const std::scoped_lock lock(state_->mutex);
    state_->advance_to(state_->options.clock->now());
    state_->stop_on(tic::bit(error));
}

void TicSimulator::clear_error(tic::Error error) {
    const std::scoped_lock lock(state_->mutex);
    state_->advance_to(state_->options.clock->now());
    state_->clear(tic::bit(error));
}

void TicSimulator::unplug() {
    const std::scoped_lock lock(state_->mutex);
    state_->unplugged = true;
}

void TicSimulator::stall_next_transfer(Duration stall) {
    const std::scoped_lock lock(state_->mutex);
    state_->stall = stall;
}

void TicSimulator::hold_next_command_past_timeout(Duration late) {
    const std::scoped_lock lock(state_->mutex);
    state_->command_late = late;
}

void TicSimulator::start_homing_elsewhere() {
    const std::scoped_lock lock(state_->mutex);
    state_->position_uncertain = true;
}

bool TicSimulator::turning() const {
    const std::scoped_lock lock(state_->mutex);
    return state_->speed > 0.0;
}

bool TicSimulator::position_uncertain() const {
    const std::scoped_lock lock(state_->mutex);
    return state_->position_uncertain;
}

void TicSimulator::run(std::stop_token stop) {
    const Clock& clock = *state_->options.clock;
    while (!stop.stop_requested()) {
        if (runner_)
            runner_->wait_until(
                clock.now() + 5ms, [] { return false; }, stop);
        else
            std::this_thread::sleep_for(5ms);
        const auto now = clock.now();
        double position = 0.0;
        {
            const std::scoped_lock lock(state_->mutex);
            state_->advance_to(now);
            position = state_->position;
        }
        std::function<void(TicSimulator&)> strike;
        {
            const std::scoped_lock lock(strike_mutex_);
            if (strike_step_ && position >= *strike_step_) {
                strike_step_.reset();
                strike = std::exchange(strike_, {});
                struck_at_ = now;
            }
        }
        if (strike)
            strike(*this);
    }
    runner_.reset();
}

std::vector<TicMishap> every_tic_mishap() {
    const auto raises = [](tic::Error error) { return [error](TicSimulator& tic) { tic.raise_error(error); }; };
    return {
        {"intentionally de-energized", raises(tic::Error::IntentionallyDeenergized),
         "stopped its motor: intentionally de-energized"},
        {"motor driver error", raises(tic::Error::MotorDriverError), "stopped its motor: motor driver error"},
        {"low VIN", raises(tic::Error::LowVin), "stopped its motor: low VIN"},
        {"kill switch", raises(tic::Error::KillSwitchActive), "stopped its motor: kill switch active"},
        {"required input invalid", raises(tic::Error::RequiredInputInvalid),
         "stopped its motor: required input invalid"},
        {"serial error", raises(tic::Error::SerialError), "stopped its motor: serial error"},
        {"command timeout", raises(tic::Error::CommandTimeout), "stopped its motor: command timeout"},
        {"safe start violation", raises(tic::Error::SafeStartViolation), "stopped its motor: safe start violation"},
        {"ERR line high", raises(tic::Error::ErrLineHigh), "stopped its motor: ERR line high"},
        {"position uncertain (its own homing)", [](TicSimulator& tic) { tic.start_homing_elsewhere(); },
         "is no longer sure of its position (position uncertain)"},
        // The motor turns on until the Tic's second runs out, counted from the last command before the stall.
        {"a transfer stalled past its time-out", [](TicSimulator& tic) { tic.stall_next_transfer(2500ms); },
         "stopped its motor: command timeout", std::nullopt, command_timeout, false, "command timeout"},
        // Korvel's next keep-alive comes 30 ms after the Tic's second ran out, and clears the time-out before the next
        // reading: only the safe start violation stands, and the time-out is among the errors that occurred. The Tic
        // counts its second from the last command that it heard, a keep-alive at most 250 ms before the strike: the
        // motor turns on for 750 ms to a second, and then brakes.
        {"a command time-out that came and went between two readings",
         [](TicSimulator& tic) { tic.hold_next_command_past_timeout(30ms); },
         "stopped its motor: command timeout (error status 0x0080)", 1500ms, command_timeout, false,
         "had an error that came and went while it stood: command timeout"},
        // Energized by its own program or an earlier connection: the move leaves safe start before it starts.
        {"found energized, in safe start", {}, "", 1s, {}, true},
    };
}

std::optional<std::int32_t> step_that_brakes_short_of_1600(double steps_per_s, std::mt19937& random,
                                                           Duration turns_on) {
    constexpr double first_step = 90.0;
    const double braking_steps = steps_per_s / 8.0 + steps_per_s * to_seconds(turns_on);
    if (1500.0 - braking_steps <= first_step)
        return std::nullopt;
    return static_cast<std::int32_t>(
        std::uniform_real_distribution<double>(first_step, 1500.0 - braking_steps)(random));
}

} // namespace korvel::devices::testing
