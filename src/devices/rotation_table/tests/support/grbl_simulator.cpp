#include "devices/rotation_table/tests/support/grbl_simulator.h"

#include "base/format.h"
#include "base/unicode.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace korvel::devices::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view banner = "\r\nGrbl 1.1h ['$' for help]\r\n";
constexpr std::string_view unlock_hint = "[MSG:'$H'|'$X' to unlock]\r\n";
constexpr std::string_view check_door = "[MSG:Check Door]\r\n";
constexpr char jog_cancel = '\x85';
/// GRBL 1.1 on an AVR board keeps 16 blocks in its planner, one of them always free.
constexpr std::size_t planner_blocks = 15;

bool is_move_line(std::string_view upper) {
    return upper.starts_with("G1") || upper.starts_with("G0") || upper.starts_with("$J=");
}

/// The number after a letter of a G-code line, if it has one.
std::optional<double> word_value(std::string_view line, char letter) {
    const std::size_t at = line.find(letter);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::size_t end = line.find_first_not_of("0123456789.-+", at + 1);
    return parse_double(line.substr(at + 1, end == std::string_view::npos ? end : end - at - 1));
}

bool passes(double from, double to, std::optional<double> mark) {
    return mark && std::min(from, to) <= *mark && *mark <= std::max(from, to) && from != to;
}

} // namespace

GrblSimulator::GrblSimulator(Options options) : options_(options), alarmed_(options.alarmed) {
    if (options.lockstep) {
        options_.clock = options.lockstep;
        line_.emplace(*options.lockstep);
        line_runner_.emplace(*options.lockstep);
    } else {
        terminal_.emplace();
    }
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

const std::string& GrblSimulator::path() const {
    static const std::string line_name = "/dev/ttyS-line";
    return terminal_ ? terminal_->path() : line_name;
}

std::unique_ptr<ByteLink> GrblSimulator::open_line() {
    line_opened_ = true;
    return line_->open_korvel_end();
}

std::string GrblSimulator::read(std::chrono::milliseconds timeout, std::stop_token stop) {
    return line_ ? line_->read_controller_end(*line_runner_, timeout, std::move(stop)) : terminal_->read(timeout);
}

void GrblSimulator::write(std::string_view bytes) {
    if (line_)
        line_->write_controller_end(bytes);
    else
        terminal_->write(bytes);
}

bool GrblSimulator::opened() const {
    return line_ ? line_opened_.load() : terminal_->opened();
}

void GrblSimulator::hang_up() {
    if (line_)
        line_->hang_up();
    else
        terminal_->hang_up();
}

void GrblSimulator::pause(std::chrono::milliseconds span, std::stop_token stop) {
    if (line_)
        line_runner_->wait_until(
            line_->clock().now() + span, [] { return false; }, std::move(stop));
    else
        std::this_thread::sleep_for(span);
}

GrblSimulator::~GrblSimulator() {
    thread_.request_stop();
}

std::vector<double> GrblSimulator::targets() const {
    const std::scoped_lock lock(mutex_);
    return targets_;
}

std::vector<std::string> GrblSimulator::lines() const {
    const std::scoped_lock lock(mutex_);
    return lines_;
}

std::string GrblSimulator::realtime_commands() const {
    const std::scoped_lock lock(mutex_);
    return realtime_;
}

double GrblSimulator::position_deg() const {
    const std::scoped_lock lock(mutex_);
    return machine_x_ - work_offset_x_;
}

double GrblSimulator::machine_deg() const {
    const std::scoped_lock lock(mutex_);
    return machine_x_;
}

bool GrblSimulator::moving() const {
    const std::scoped_lock lock(mutex_);
    return speed_deg_per_s_ > 0.0 || motion_ == Motion::Run;
}

std::optional<GrblSimulator::Silence> GrblSimulator::silence() const {
    const std::scoped_lock lock(mutex_);
    return silence_;
}

std::optional<Instant> GrblSimulator::event_at() const {
    const std::scoped_lock lock(mutex_);
    return event_at_;
}

bool GrblSimulator::door_open() const {
    const std::scoped_lock lock(mutex_);
    return door_open_;
}

void GrblSimulator::press_cycle_start() {
    cycle_start_pressed_ = true;
}

std::optional<Instant> GrblSimulator::moved_on_at() const {
    const std::scoped_lock lock(mutex_);
    return moved_on_at_;
}

void GrblSimulator::open_door() {
    const std::scoped_lock lock(mutex_);
    door_open_ = true;
    if (motion_ == Motion::Run || motion_ == Motion::Resuming)
        motion_ = Motion::Holding;
    // A move held, or braking, waits behind the door as well.
    door_hold_ = door_hold_ || motion_ == Motion::Holding || motion_ == Motion::Held;
}

/// Closing the door does not resume: the move waits for a cycle start ("Door:0").
void GrblSimulator::close_door() {
    const std::scoped_lock lock(mutex_);
    door_open_ = false;
}

bool GrblSimulator::alarmed() const {
    const std::scoped_lock lock(mutex_);
    return alarmed_;
}

void GrblSimulator::run(std::stop_token stop) {
    bool was_open = false;
    std::string partial;
    auto last = options_.clock->now();
    while (!stop.stop_requested()) {
        if (unplug_.exchange(false)) {
            // The moment is taken before the link drops: Korvel may see the loss before this thread runs again.
            {
                const std::scoped_lock lock(mutex_);
                event_at_ = options_.clock->now();
            }
            hang_up();
        }
        if (reset_pressed_.exchange(false))
            reset();
        if (cycle_start_pressed_.exchange(false))
            cycle_start();
        const bool open = opened();
        if (open && !was_open && options_.greets) {
            // A board resets when its port opens, and greets once it has started; each further toggle of the reset
            // line starts it again, and what it was sent meanwhile is lost.
            for (int greeting = 0; greeting < std::max(options_.greetings, 1); ++greeting) {
                if (greeting > 0) {
                    pause(300ms, stop);
                    (void)read(0ms, stop);
                    partial.clear();
                }
                pause(100ms, stop);
                write(banner);
                if (alarmed_)
                    write(unlock_hint);
            }
        }
        was_open = open;
        const std::string bytes = read(10ms, stop);
        const auto now = options_.clock->now();
        advance(std::chrono::duration<double>(now - last).count());
        last = now;
        {
            const std::scoped_lock lock(mutex_);
            moved_on_at_ = now;
        }
        take_waiting_line(partial);
        if (soft_limit_stopped())
            raise_alarm(2);
        if (!options_.greets || still_silent(now))
            continue;
        for (const char c : bytes)
            take_byte(c, partial);
    }
    if (line_) {
        line_->hang_up();
        line_runner_.reset();
    }
}

void GrblSimulator::take_byte(char c, std::string& partial) {
    // Real-time commands act at once, even inside a line: '?' a status report, '!' a feed hold that decelerates
    // to a stop and keeps the position ("Hold:1", then "Hold:0"), 0x18 a soft reset.
    // After a limit's alarm it answers no status until it is reset.
    if (c == '?')
        return waits_for_reset() && !options_.reports_in_limit_alarm ? void() : write(status() + "\r\n");
    if (c == '!' || c == '\x18' || c == '~' || c == jog_cancel) {
        const std::scoped_lock lock(mutex_);
        realtime_ += c;
    }
    if (c == '!')
        return hold();
    if (c == '~')
        return cycle_start();
    if (c == '\x18')
        return reset();
    if (c == jog_cancel)
        return cancel_jog();
    {
        // A line that waits for room in the planner holds up what follows it, real-time commands apart.
        const std::scoped_lock lock(mutex_);
        if (waiting_line_) {
            unread_ += c;
            return;
        }
    }
    if (c != '\n' && c != '\r')
        partial += c;
    else if (!partial.empty())
        take_line(std::exchange(partial, {}));
}

bool GrblSimulator::planner_full() const {
    return planner_.size() + 1 >= planner_blocks;
}

/// G92 waits until the moves before it are made: the board synchronises its buffer before it changes a work offset.
bool GrblSimulator::waits_for_sync() const {
    return motion_ != Motion::Idle || !planner_.empty();
}

/// Reads the line that waited, once the planner has room for it, and then what came after it.
void GrblSimulator::take_waiting_line(std::string& partial) {
    std::string line;
    std::string after;
    {
        const std::scoped_lock lock(mutex_);
        if (!waiting_line_)
            return;
        const std::string upper = to_upper(*waiting_line_);
        if ((is_move_line(upper) && planner_full()) || (upper.starts_with("G92") && waits_for_sync()))
            return;
        line = *std::exchange(waiting_line_, std::nullopt);
        after = std::exchange(unread_, {});
    }
    take_line(line);
    for (const char c : after)
        take_byte(c, partial);
}

/// Starts the next queued move once the one under way is done, or stands.
void GrblSimulator::start_next_block() {
    if (planner_.empty()) {
        motion_ = Motion::Idle;
        speed_deg_per_s_ = 0.0;
        jogging_ = false;
        return;
    }
    const Block next = planner_.front();
    planner_.pop_front();
    target_x_ = next.target_x;
    feed_deg_per_s_ = next.feed_deg_per_s;
    jogging_ = next.jog;
}

/// A jog cancel brakes a jog to a stop and drops it with the jogs queued behind it (a jog runs only on a board at rest,
/// so nothing else is queued); on anything but a jog it does nothing.
void GrblSimulator::cancel_jog() {
    const std::scoped_lock lock(mutex_);
    if (!jogging_ || (motion_ != Motion::Run && motion_ != Motion::Holding))
        return;
    planner_.clear();
    motion_ = Motion::Holding;
    jog_cancelled_ = true;
}

/// A feed hold brakes the move to a stop and keeps it, for a cycle start ("Hold:1", then "Hold:0").
void GrblSimulator::hold() {
    const std::scoped_lock lock(mutex_);
    if (motion_ == Motion::Run || motion_ == Motion::Resuming)
        motion_ = Motion::Holding;
}

/// A cycle start resumes a held move: at once after a feed hold, after "Door:3" once the door is closed.
void GrblSimulator::cycle_start() {
    const std::scoped_lock lock(mutex_);
    if (motion_ != Motion::Held || (door_hold_ && door_open_))
        return;
    if (door_hold_) {
        motion_ = Motion::Resuming;
        resuming_left_s_ = 0.3;
    } else {
        motion_ = Motion::Run;
    }
    door_hold_ = false;
}

/// Power-up, or the port's reset line: the board starts from nothing, its position counted from 0 again.
void GrblSimulator::restart() {
    {
        const std::scoped_lock lock(mutex_);
        machine_x_ = target_x_ = work_offset_x_ = 0.0;
        speed_deg_per_s_ = 0.0;
        motion_ = Motion::Idle;
        drop_queue();
        alarmed_ = waits_for_reset_ = door_hold_ = jogging_ = check_mode_ = asleep_ = soft_limit_hold_ = false;
        event_at_ = options_.clock->now();
    }
    write(banner);
    if (door_open())
        write(check_door);
}

/// Whether the hold of a move that a line beyond its soft limits ended has brought the motor to a stop, once.
bool GrblSimulator::soft_limit_stopped() {
    const std::scoped_lock lock(mutex_);
    return motion_ == Motion::Held && std::exchange(soft_limit_hold_, false);
}

/// Whether it is silent now; a silence with an end is over once it has lasted.
bool GrblSimulator::still_silent(Instant now) {
    const std::scoped_lock lock(mutex_);
    if (silent_ && speaks_again_at_ && now >= *speaks_again_at_) {
        silent_ = false;
        speaks_again_at_.reset();
        silence_ = Silence{.lasted_s = to_seconds(now - silent_since_.value_or(now)),
                           .turning_after = speed_deg_per_s_ > 0.0 || motion_ == Motion::Run};
    }
    return silent_;
}

bool GrblSimulator::waits_for_reset() const {
    const std::scoped_lock lock(mutex_);
    return waits_for_reset_;
}

/// Forgets the queued moves, and the line that waited for room and what came after it.
void GrblSimulator::drop_queue() {
    planner_.clear();
    waiting_line_.reset();
    unread_.clear();
    jog_cancelled_ = false;
}

/// A soft reset drops the move under way and what waits in the buffer. While the motor still turns, the position
/// is lost: the board comes back in the abort alarm ("ALARM:3"). Once held, or idle, it keeps its machine position.
/// An alarm lasts through the reset, and a board woken from its sleep comes back in alarm, its motor having been
/// released.
void GrblSimulator::reset() {
    bool aborted = false;
    {
        const std::scoped_lock lock(mutex_);
        aborted = motion_ == Motion::Run || motion_ == Motion::Holding || motion_ == Motion::Resuming;
        alarmed_ = alarmed_ || asleep_;
        if (!options_.reset_keeps_g92)
            work_offset_x_ = 0.0;
        target_x_ = machine_x_;
        speed_deg_per_s_ = 0.0;
        motion_ = Motion::Idle;
        drop_queue();
        waits_for_reset_ = door_hold_ = jogging_ = check_mode_ = asleep_ = soft_limit_hold_ = false;
        alarmed_ = alarmed_ || aborted;
        if (aborted)
            event_at_ = options_.clock->now();
    }
    if (aborted)
        write("ALARM:3\r\n");
    write(banner);
    if (alarmed())
        write(unlock_hint);
    // Started behind a door still open, it says so after its greeting, and waits in its door state.
    if (door_open())
        write(check_door);
}

/// A G0 or G1 whose X lies beyond the soft limits (a jog beyond them is only refused, with error:15).
bool GrblSimulator::beyond_soft_limit(std::string_view upper) const {
    if (!options_.soft_limit_deg || !(upper.starts_with("G1") || upper.starts_with("G0")))
        return false;
    const std::optional<double> x = word_value(upper, 'X');
    return x && std::abs(*x + work_offset_x_) > *options_.soft_limit_deg;
}

void GrblSimulator::take_line(const std::string& line) {
    std::string reply = "ok";
    bool leaves_check_mode = false;
    bool soft_limit = false;
    {
        const std::scoped_lock lock(mutex_);
        lines_.push_back(line);
        // After a hard limit the board waits for a reset, and takes no line meanwhile: "[MSG:Reset to continue]".
        if (waits_for_reset_)
            return;
        const std::string upper = to_upper(line);
        // A move finds no room in a full planner, and a G92 waits for the moves before it: the board reads on, and
        // answers, only once it can take the line.
        if (!waiting_line_ && !alarmed_ && !check_mode_ && !asleep_ &&
            ((is_move_line(upper) && planner_full()) || (upper.starts_with("G92") && waits_for_sync()))) {
            lines_.pop_back();
            waiting_line_ = line;
            return;
        }
        if (upper == "$X") {
            alarmed_ = false;
            reply = "[MSG:Caution: Unlocked]\r\nok";
        } else if (upper == "$$") {
            // GRBL 1.1 lists its settings, one "$n=value" a line: $110 is the X axis' maximum rate in units a
            // minute, $120 its acceleration in units a second squared.
            reply = sformat("$100=250.000\r\n$110={:.3}\r\n$120={:.3}\r\n$130=200.000\r\nok", options_.max_rate_deg_min,
                            options_.acceleration_deg_s2);
        } else if (upper == "$C") {
            // Check mode: lines are read and answered, and nothing moves. Leaving it resets the board.
            check_mode_ = !check_mode_;
            reply = check_mode_ ? "[MSG:Enabled]\r\nok" : "[MSG:Disabled]\r\nok";
            leaves_check_mode = !check_mode_;
        } else if (upper == "$SLP") {
            asleep_ = true;
            reply = "ok\r\n[MSG:Sleeping]";
        } else if (asleep_) {
            return; // Asleep, it answers nothing but a reset.
        } else if (alarmed_ && (upper.starts_with("G") || upper.starts_with("$J="))) {
            // GRBL 1.1 locks G-code out while it is in alarm, until "$X" or a homing cycle.
            reply = "error:9"; // G-code locked out during alarm.
        } else if (upper.starts_with("G92")) {
            work_offset_x_ = machine_x_ - word_value(upper, 'X').value_or(0.0);
        } else if (check_mode_) {
            // Read and answered, not made.
        } else if (beyond_soft_limit(upper)) {
            // Not answered: the alarm, once the motor stands, is the line's answer.
            event_at_ = options_.clock->now();
            if (motion_ == Motion::Run || motion_ == Motion::Resuming || motion_ == Motion::Holding) {
                motion_ = Motion::Holding;
                soft_limit_hold_ = true;
                return;
            }
            soft_limit = true;
        } else if (is_move_line(upper)) {
            // The feed is modal: a move without F keeps the last one's.
            if (const std::optional<double> f = word_value(upper, 'F'))
                modal_feed_deg_per_s_ = *f / 60.0;
            if (const std::optional<double> x = word_value(upper, 'X')) {
                targets_.push_back(*x);
                const Block block{.target_x = *x + work_offset_x_,
                                  .feed_deg_per_s = modal_feed_deg_per_s_,
                                  .jog = upper.starts_with("$J=")};
                // Queued behind the move under way, or held; started at once on a board at rest.
                if (motion_ == Motion::Idle) {
                    target_x_ = block.target_x;
                    feed_deg_per_s_ = block.feed_deg_per_s;
                    jogging_ = block.jog;
                    motion_ = Motion::Run;
                } else {
                    planner_.push_back(block);
                }
            }
        } else if (!upper.starts_with("G90")) {
            reply = "error:20"; // Unsupported or invalid g-code command.
        }
    }
    if (soft_limit)
        return raise_alarm(2);
    write(reply + "\r\n");
    if (leaves_check_mode)
        reset();
}

/// A trapezoidal move: the speed grows and falls at the acceleration, up to the feed within the rate limit.
void GrblSimulator::advance(double elapsed_s) {
    std::optional<int> alarm;
    bool restarts = false;
    bool door = false;
    {
        const std::scoped_lock lock(mutex_);
        const double dt = elapsed_s * options_.time_scale;
        const double left = target_x_ - machine_x_;
        const double accel = options_.acceleration_deg_s2;
        if (motion_ == Motion::Resuming && (resuming_left_s_ -= elapsed_s) <= 0.0)
            motion_ = Motion::Run;
        if (motion_ == Motion::Homing) {
            constexpr double switch_behind_deg = 30.0;
            const double seek_deg = options_.max_rate_deg_min / 120.0 * dt;
            const double to_switch = homing_from_x_ - switch_behind_deg - machine_x_;
            speed_deg_per_s_ = options_.max_rate_deg_min / 120.0;
            if (std::abs(to_switch) <= seek_deg) {
                // At its switch: the board counts from there.
                machine_x_ = target_x_ = 0.0;
                speed_deg_per_s_ = 0.0;
                motion_ = Motion::Idle;
            } else {
                machine_x_ += std::copysign(seek_deg, to_switch);
            }
            return;
        }
        if (motion_ == Motion::Holding) {
            speed_deg_per_s_ = std::max(0.0, speed_deg_per_s_ - accel * dt);
            if (speed_deg_per_s_ == 0.0)
                motion_ = Motion::Held;
            if (speed_deg_per_s_ == 0.0 && std::exchange(jog_cancelled_, false)) {
                target_x_ = machine_x_;
                start_next_block();
            }
        } else if (motion_ == Motion::Run) {
            const double top = std::min(feed_deg_per_s_, options_.max_rate_deg_min / 60.0);
            const double braking = speed_deg_per_s_ * speed_deg_per_s_ / (2.0 * accel);
            speed_deg_per_s_ = std::abs(left) <= braking ? std::max(speed_deg_per_s_ - accel * dt, top * 0.02)
                                                         : std::min(speed_deg_per_s_ + accel * dt, top);
        }
        if (motion_ != Motion::Run && motion_ != Motion::Holding)
            return;
        const double step = speed_deg_per_s_ * dt;
        const double from = machine_x_ - work_offset_x_;
        machine_x_ = std::abs(left) <= step ? target_x_ : machine_x_ + std::copysign(step, left);
        const double to = machine_x_ - work_offset_x_;
        if (machine_x_ == target_x_) {
            // The next queued move starts from a stop; a hold under way keeps it.
            speed_deg_per_s_ = 0.0;
            start_next_block();
        }
        if (passes(from, to, options_.hold_at_deg)) {
            options_.hold_at_deg.reset();
            motion_ = Motion::Holding;
            event_at_ = options_.clock->now();
        }
        if (passes(from, to, options_.door_at_deg)) {
            options_.door_at_deg.reset();
            motion_ = Motion::Holding;
            door_open_ = door_hold_ = door = true;
            event_at_ = options_.clock->now();
        }
        if (passes(from, to, options_.home_at_deg)) {
            options_.home_at_deg.reset();
            motion_ = Motion::Homing;
            homing_from_x_ = machine_x_;
            event_at_ = options_.clock->now();
        }
        if (passes(from, to, options_.restart_at_deg)) {
            options_.restart_at_deg.reset();
            restarts = true;
        }
        if (passes(from, to, options_.reset_at_deg)) {
            options_.reset_at_deg.reset();
            reset_pressed_ = true;
        }
        if (passes(from, to, options_.limit_switch_deg)) {
            options_.limit_switch_deg.reset();
            alarm = 1;
        }
        if (passes(from, to, options_.unplugged_at_deg)) {
            options_.unplugged_at_deg.reset();
            unplug_ = true;
        }
        if (passes(from, to, options_.silent_at_deg)) {
            options_.silent_at_deg.reset();
            silent_ = true;
            event_at_ = options_.clock->now();
            silent_since_ = event_at_;
            if (options_.silent_for_s)
                speaks_again_at_ = *event_at_ + from_seconds(*options_.silent_for_s);
        }
    }
    if (door)
        write(check_door);
    if (alarm)
        raise_alarm(*alarm);
    if (restarts)
        restart();
}

/// A hard limit stops the motor at once, and the board waits for a reset.
void GrblSimulator::raise_alarm(int code) {
    {
        const std::scoped_lock lock(mutex_);
        target_x_ = machine_x_;
        speed_deg_per_s_ = 0.0;
        motion_ = Motion::Idle;
        drop_queue();
        alarmed_ = true;
        waits_for_reset_ = true;
        // A soft limit's moment is when it took the line beyond, which it held the move for.
        if (code != 2 || !event_at_)
            event_at_ = options_.clock->now();
    }
    write(sformat("ALARM:{}\r\n[MSG:Reset to continue]\r\n", code));
}

std::string GrblSimulator::status() const {
    const std::scoped_lock lock(mutex_);
    // GRBL 1.1's states: Door:2 while the door's hold brakes, Door:1 stopped with the door ajar, Door:0 closed again
    // and waiting for a cycle start, Door:3 resuming.
    const bool door = door_hold_ || (door_open_ && motion_ == Motion::Idle);
    const std::string_view state = alarmed_                                       ? "Alarm"
                                   : asleep_                                      ? "Sleep"
                                   : check_mode_                                  ? "Check"
                                   : motion_ == Motion::Homing                    ? "Home"
                                   : motion_ == Motion::Resuming                  ? "Door:3"
                                   : motion_ == Motion::Holding && jog_cancelled_ ? "Jog"
                                   : motion_ == Motion::Holding                   ? (door ? "Door:2" : "Hold:1")
                                   : door                                         ? (door_open_ ? "Door:1" : "Door:0")
                                   : motion_ == Motion::Held                      ? "Hold:0"
                                   : motion_ == Motion::Run && jogging_           ? "Jog"
                                   : motion_ == Motion::Run                       ? "Run"
                                                                                  : "Idle";
    return sformat("<{}|MPos:{:.3},0.000,0.000|FS:{:.0},0|WCO:{:.3},0.000,0.000>", state, machine_x_,
                   speed_deg_per_s_ * 60.0, work_offset_x_);
}

} // namespace korvel::devices::testing
