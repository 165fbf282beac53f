#include "devices/rotation_table/grbl.h"

#include "base/log.h"
#include "base/unicode.h"
#include "devices/rotation_table/grbl_codes.h"

#include <deque>

namespace korvel::devices {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto banner_wait = 4s; // A board resets when its port opens, and greets after about 2 s.
constexpr auto settings_wait = 2s;
constexpr auto status_period = 200ms;
constexpr auto silence_limit = 2s; // Ten status reports missed.
constexpr auto hold_wait = 5s;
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
            if (ends_.commands->is_closed())
                return {};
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

    /// A feed hold brings the motor to a stop without losing steps; the soft reset that follows drops the rest of
    /// the move, and keeps the position since the motor stands still. A reset while it still moved would raise
    /// GRBL's abort alarm.
    Status halt() {
        if (Status held = link_.write(feed_hold); !held)
            return held;
        const auto deadline = Clock::now() + hold_wait;
        bool stopped = !moving_;
        while (!stopped && Clock::now() < deadline && !stop_.stop_requested()) {
            if (Status asked = link_.write(status_query); !asked)
                return asked;
            wait_for(
                [&](std::string_view line) {
                    const std::optional<GrblStatus> status = parse_grbl_status(line);
                    if (!status) {
                        take_line(line);
                        return false;
                    }
                    take_status(*status);
                    stopped = (status->state == "Hold" && status->state_code == 0) || status->state == "Idle" ||
                              status->state == "Alarm";
                    return true;
                },
                status_period);
        }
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
        // The reset dropped what waited in the board's buffer, answered or not.
        sent_.clear();
        awaiting_reset_.reset();
        move_unconfirmed_ = false;
        last_status_ = Clock::now();
        if (Status absolute = send_line("G90"); !absolute)
            return absolute;
        return link_.write(status_query);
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
        ends_.report(Fault{phrase("The GRBL controller on {} does not answer: no status for 2 s. Check its power "
                                  "and its cable, then connect it again.",
                                  "Le contrôleur GRBL sur {} ne répond pas : aucun état depuis 2 s. Vérifiez son "
                                  "alimentation et son câble, puis reconnectez-le.",
                                  port_name_)});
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
    return sformat("G1X{:.1}F360", angle_deg);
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
