#include "devices/rotation_table/grbl.h"

#include "base/clock.h"
#include "base/log.h"
#include "base/unicode.h"
#include "devices/rotation_table/grbl_codes.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace korvel::devices {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto banner_wait = 4s; // A board resets when its port opens, and greets after about 2 s.
constexpr auto settings_wait = 2s;
constexpr auto status_period = 200ms;
constexpr auto silence_limit = 2s; // Ten status reports missed.
constexpr auto read_slice = 50ms;
// GRBL's real-time commands, taken at once whatever the board is doing.
constexpr std::string_view status_query = "?";
constexpr std::string_view feed_hold = "!";
constexpr char soft_reset = '\x18'; // Makes GRBL greet again.

std::optional<double> first_coordinate(std::string_view values) {
    return parse_double(split(values, ',').front());
}

bool is_move(std::string_view line) {
    const std::string upper = to_upper(trim(line));
    return upper.starts_with("G0") || upper.starts_with("G1");
}

bool is_banner(std::string_view line) {
    return line.starts_with("Grbl");
}

/// "$110=500.000": the value of a numbered setting of "$$".
std::optional<double> setting_value(std::string_view line, std::string_view number) {
    const std::string prefix = sformat("${}=", number);
    return line.starts_with(prefix) ? parse_double(trim(line.substr(prefix.size()))) : std::nullopt;
}

class GrblWorker {
public:
    GrblWorker(const WorkerEnds& ends, std::stop_token stop, ByteLink& link, std::string port_name)
        : ends_(ends), stop_(std::move(stop)), link_(link), port_name_(std::move(port_name)) {}

    Phrase run() {
        if (Phrase refused = greet(); !refused.empty())
            return refused;
        ends_.report(Ready{.travel = travel()});
        auto next_status = Clock::now();
        last_status_ = Clock::now();
        while (!stop_.stop_requested()) {
            for (TableCommand& command : ends_.commands->drain())
                if (Status sent = carry_out(command); !sent)
                    return lost(sent.error());
            if (ends_.commands->exhausted())
                break;
            if (Clock::now() >= next_status) {
                next_status = Clock::now() + status_period;
                if (Status asked = link_.write(status_query); !asked)
                    return lost(asked.error());
            }
            Result<std::string> bytes = link_.read(read_slice);
            if (!bytes)
                return lost(bytes.error());
            for (const std::string& line : lines_.add(*bytes))
                take_line(line);
            check_silence();
        }
        if (ends_.halt_left())
            (void)halt();
        return {};
    }

private:
    /// Waits for the banner, once more after a soft reset; unlocks an alarm, sets absolute distances and reads the
    /// X axis' rate and acceleration.
    Phrase greet() {
        bool greeted = wait_for(is_banner, banner_wait);
        if (!greeted && link_.write(std::string(1, soft_reset)))
            greeted = wait_for(is_banner, banner_wait);
        if (!greeted)
            return phrase("No GRBL controller answered on {} (check the port and the baud rate).",
                          "Aucun contrôleur GRBL n'a répondu sur {} (vérifiez le port et la vitesse en bauds).",
                          port_name_);
        std::optional<GrblStatus> status;
        if (link_.write(status_query))
            wait_for([&](std::string_view line) { return (status = parse_grbl_status(line)).has_value(); }, 2s);
        if (status && status->state.starts_with("Alarm")) {
            log::info("[GRBL] {} is in alarm: unlocking it", port_name_);
            send_line("$X");
        }
        send_line("G90");
        send_line("$$");
        settle_sent(settings_wait);
        return {};
    }

    /// What "$$" said of the X axis: "$110" its rate in units (degrees) a minute, "$120" its acceleration.
    std::optional<Travel> travel() const {
        if (!max_rate_deg_min_ || !acceleration_ || *max_rate_deg_min_ <= 0 || *acceleration_ <= 0)
            return std::nullopt;
        return Travel{*max_rate_deg_min_ / 60.0, *acceleration_};
    }

    /// Reads lines until one satisfies the test; false after the time-out or on a lost link.
    template <class Test>
    bool wait_for(Test test, Clock::duration timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline && !stop_.stop_requested()) {
            Result<std::string> bytes = link_.read(read_slice);
            if (!bytes)
                return false;
            for (const std::string& line : lines_.add(*bytes))
                if (test(line))
                    return true;
        }
        return false;
    }

    /// Takes lines in until every line sent is answered, or the time-out.
    void settle_sent(Clock::duration timeout) {
        if (sent_.empty())
            return;
        wait_for(
            [&](std::string_view line) {
                take_line(line);
                return sent_.empty();
            },
            timeout);
    }

    Status send_line(std::string_view line) {
        // After a hard or soft limit GRBL takes no line until it is reset, and would not even refuse this one.
        if (awaiting_reset_ && is_move(line)) {
            ends_.report(Fault{grbl_alarm_text(*awaiting_reset_, port_name_)});
            return {};
        }
        // Nor would a board that has stopped answering say that it took a move.
        if (silent_ && is_move(line)) {
            ends_.report(Fault{silence_text()});
            return {};
        }
        sent_.emplace_back(line);
        if (is_move(line)) {
            move_unconfirmed_ = true;
            report_moving(true);
        }
        return link_.write(std::string(line) + "\n");
    }

    Status carry_out(TableCommand& command) {
        if (const auto* line = std::get_if<SendLine>(&command))
            return send_line(line->line);
        if (std::holds_alternative<ReadPosition>(command))
            return link_.write(status_query);
        if (std::holds_alternative<Halt>(command))
            return halt();
        return {};
    }

    /// A move under way, or one that the board has and may still start.
    bool move_pending() const {
        return moving_ || move_unconfirmed_ ||
               std::ranges::any_of(sent_, [](const std::string& line) { return is_move(line); });
    }

    /// How long the motor takes to brake from the rate of its move, the feed of `grbl_move_line` within the axis'
    /// own ("$110"), at the axis' acceleration ("$120"), with room for the status polls of a busy machine. Without
    /// those settings, a bound that a table at its usual acceleration meets.
    Clock::duration hold_wait() const {
        constexpr auto poll_allowance = 1s;
        constexpr auto unknown_acceleration_wait = 5s;
        if (!acceleration_ || *acceleration_ <= 0.0)
            return unknown_acceleration_wait;
        double feed_deg_min = grbl_move_feed_deg_min;
        if (max_rate_deg_min_ && *max_rate_deg_min_ > 0.0)
            feed_deg_min = std::min(feed_deg_min, *max_rate_deg_min_);
        const double braking_s = feed_deg_min / 60.0 / *acceleration_;
        return from_seconds(2.0 * braking_s) + poll_allowance;
    }

    /// Stops the table where it is. Standing, it is only asked where it stands: a reset would drop nothing, and
    /// GRBL's reset gives up the zero set with G92. Turning, a feed hold brings the motor to a stop without losing
    /// steps, and the soft reset that follows drops the rest of the move; a reset while it still moved would raise
    /// GRBL's abort alarm. The zero that the reset gave up is set again where the motor stands.
    Status halt() {
        // A stop runs to its own bounds, even while Korvel lets go of the table.
        const std::stop_token outer = std::exchange(stop_, {});
        const Status halted = hold_and_reset();
        stop_ = outer;
        return halted;
    }

    Status hold_and_reset() {
        if (!move_pending())
            return link_.write(status_query);
        if (Status held = link_.write(feed_hold); !held)
            return held;
        std::optional<std::string> state;
        if (Status waited = wait_until_stopped(state); !waited)
            return waited;
        // A move that ended as the hold came leaves nothing to drop.
        if (state == "Idle")
            return link_.write(status_query);
        const double offset_deg = work_offset_x_;
        const float at_deg = position_deg_;
        if (Status reset = reset_board(); !reset)
            return reset;
        std::optional<GrblStatus> after;
        if (Status asked = link_.write(status_query); !asked)
            return asked;
        wait_for([&](std::string_view line) { return keep_other_lines(line, after); }, settings_wait);
        constexpr double same_offset_deg = 5e-4;
        const std::optional<double> offset_after = after ? work_offset(*after) : std::nullopt;
        if (after && after->state != "Alarm" && std::isfinite(at_deg) && offset_after &&
            std::abs(*offset_after - offset_deg) > same_offset_deg) {
            log::info("[GRBL] {} gave up its zero on the reset: set again at {:.3}°", port_name_, at_deg);
            if (Status zero = send_line(sformat("G92X{:.3}", at_deg)); !zero)
                return zero;
        }
        return link_.write(status_query);
    }

    /// The work offset that a status gives, or that its two positions make (GRBL 0.9 gives both).
    static std::optional<double> work_offset(const GrblStatus& status) {
        if (status.work_offset_x)
            return status.work_offset_x;
        if (status.machine_x && status.work_x)
            return *status.machine_x - *status.work_x;
        return std::nullopt;
    }

    /// Follows the status after a feed hold until the motor stands, or the hold's bound.
    Status wait_until_stopped(std::optional<std::string>& state) {
        const auto deadline = Clock::now() + hold_wait();
        bool stopped = !moving_ && !move_unconfirmed_;
        while (!stopped && Clock::now() < deadline && !stop_.stop_requested()) {
            if (Status asked = link_.write(status_query); !asked)
                return asked;
            std::optional<GrblStatus> status;
            wait_for([&](std::string_view line) { return keep_other_lines(line, status); }, status_period);
            if (!status)
                continue;
            take_status(*status);
            state = status->state;
            stopped = (status->state == "Hold" && status->state_code == 0) || status->state == "Idle" ||
                      status->state == "Alarm";
        }
        return {};
    }

    /// True on a status report, which it keeps; any other line is taken in as it comes.
    bool keep_other_lines(std::string_view line, std::optional<GrblStatus>& status) {
        if ((status = parse_grbl_status(line)))
            return true;
        take_line(line);
        return false;
    }

    /// A soft reset, and the board's greeting after it: what waited in its buffer is dropped, answered or not.
    Status reset_board() {
        if (Status reset = link_.write(std::string(1, soft_reset)); !reset)
            return reset;
        wait_for(
            [&](std::string_view line) {
                if (is_banner(line))
                    return true;
                take_line(line);
                return false;
            },
            settings_wait);
        sent_.clear();
        awaiting_reset_.reset();
        move_unconfirmed_ = false;
        last_status_ = Clock::now();
        return send_line("G90");
    }

    void take_line(std::string_view line) {
        if (std::optional<GrblStatus> status = parse_grbl_status(line))
            return take_status(*status);
        if (line == "ok" || line.starts_with("error:")) {
            std::string command = sent_.empty() ? std::string() : std::move(sent_.front());
            if (!sent_.empty())
                sent_.pop_front();
            if (line != "ok")
                ends_.report(Fault{grbl_error_text(line, command)});
            if (is_move(command)) {
                move_unconfirmed_ = false;
                if (line != "ok")
                    report_moving(false);
            }
            return;
        }
        if (is_banner(line))
            awaiting_reset_.reset();
        if (line.starts_with("ALARM:")) {
            move_unconfirmed_ = false;
            report_moving(false);
            // GRBL's critical alarms, the limits, block everything but a reset.
            if (line == "ALARM:1" || line == "ALARM:2")
                awaiting_reset_ = std::string(line);
            return ends_.report(Fault{grbl_alarm_text(line, port_name_)});
        }
        if (const std::optional<double> rate = setting_value(line, "110"))
            max_rate_deg_min_ = rate;
        else if (const std::optional<double> acceleration = setting_value(line, "120"))
            acceleration_ = acceleration;
    }

    void take_status(const GrblStatus& status) {
        last_status_ = Clock::now();
        if (std::exchange(silent_, false))
            ends_.report(Notice{NoticeKind::Plain, phrase("The GRBL controller on {} answers again.",
                                                          "Le contrôleur GRBL sur {} répond de nouveau.", port_name_)});
        if (status.work_offset_x)
            work_offset_x_ = *status.work_offset_x;
        std::optional<double> x = status.work_x;
        if (!x && status.machine_x)
            x = *status.machine_x - work_offset_x_;
        if (x && static_cast<float>(*x) != position_deg_) {
            position_deg_ = static_cast<float>(*x);
            ends_.report(Position{position_deg_});
        }
        // Until GRBL has taken a move in, a status may still be the Idle from before it.
        const bool idle = status.state == "Idle";
        const bool turning = status.state == "Run" || status.state == "Jog" || status.state == "Home" ||
                             (status.state == "Hold" && status.state_code != 0);
        if (!move_unconfirmed_ || !idle)
            report_moving(turning);
    }

    /// A board that sends no status for ten polls has stopped answering: a fault, once, until it answers again.
    void check_silence() {
        if (silent_ || Clock::now() - last_status_ < silence_limit)
            return;
        silent_ = true;
        report_moving(false);
        ends_.report(Fault{silence_text()});
    }

    Phrase silence_text() const {
        return phrase("The GRBL controller on {} does not answer: no status for 2 s. Check its power "
                      "and its cable, then connect it again.",
                      "Le contrôleur GRBL sur {} ne répond pas : aucun état depuis 2 s. Vérifiez son "
                      "alimentation et son câble, puis reconnectez-le.",
                      port_name_);
    }

    void report_moving(bool moving) {
        if (moving == moving_)
            return;
        moving_ = moving;
        ends_.report(Moving{moving});
    }

    /// A lost link is a fault, so that a scan ends on it at once, and ends the connection.
    Phrase lost(std::string_view why) const {
        Phrase reason = phrase("The GRBL controller on {} was lost: {}.", "Le contrôleur GRBL sur {} a été perdu : {}.",
                               port_name_, why);
        ends_.report(Fault{reason});
        return reason;
    }

    const WorkerEnds& ends_;
    std::stop_token stop_;
    ByteLink& link_;
    std::string port_name_;
    LineReader lines_;
    std::deque<std::string> sent_;              ///< The lines that wait for their "ok".
    std::optional<std::string> awaiting_reset_; ///< The limit alarm that the board waits to be reset after.
    std::optional<double> max_rate_deg_min_;
    std::optional<double> acceleration_;
    double work_offset_x_ = 0.0;
    float position_deg_ = std::numeric_limits<float>::quiet_NaN();
    Clock::time_point last_status_;
    bool silent_ = false;
    bool moving_ = false;
    bool move_unconfirmed_ = false;
};

} // namespace

std::optional<GrblStatus> parse_grbl_status(std::string_view line) {
    if (line.size() < 2 || line.front() != '<' || line.back() != '>')
        return std::nullopt;
    // GRBL 0.9 separates fields with commas too: put bars before the named ones.
    std::string body(line.substr(1, line.size() - 2));
    for (const std::string_view name : {",MPos:", ",WPos:", ",WCO:", ",Buf:", ",RX:", ",FS:", ",F:", ",Ln:"})
        body = replace_all(body, name, std::string("|") + std::string(name.substr(1)));
    const std::vector<std::string_view> fields = split(body, '|');
    const std::vector<std::string_view> state = split(fields.front(), ':');
    GrblStatus status{.state = std::string(state.front()),
                      .state_code = state.size() > 1 ? parse_integer<int>(state[1]) : std::nullopt};
    for (const std::string_view field : fields) {
        if (field.starts_with("MPos:"))
            status.machine_x = first_coordinate(field.substr(5));
        else if (field.starts_with("WPos:"))
            status.work_x = first_coordinate(field.substr(5));
        else if (field.starts_with("WCO:"))
            status.work_offset_x = first_coordinate(field.substr(4));
    }
    return status;
}

std::string grbl_move_line(float angle_deg) {
    return sformat("G1X{:.1}F{:.0}", angle_deg, grbl_move_feed_deg_min);
}

std::unique_ptr<RotationTable> connect_grbl(LinkOpener open, std::string port_name, WakeUp wake_up) {
    return std::make_unique<RotationTable>(
        RotationTableKind::Grbl, "korvel-grbl",
        [open = std::move(open), port_name = std::move(port_name)](const WorkerEnds& ends,
                                                                   std::stop_token stop) mutable -> Phrase {
            PhraseResult<std::unique_ptr<ByteLink>> link = open(stop);
            if (!link && stop.stop_requested())
                return {};
            if (!link)
                return phrase("{} could not be opened: {}", "{} n'a pas pu être ouvert\u00a0: {}", port_name,
                              link.error());
            return GrblWorker(ends, std::move(stop), **link, port_name).run();
        },
        std::move(wake_up));
}

} // namespace korvel::devices
