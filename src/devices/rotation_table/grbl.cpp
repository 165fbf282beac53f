#include "devices/rotation_table/grbl.h"

#include "base/clock.h"
#include "base/log.h"
#include "base/unicode.h"
#include "devices/rotation_table/grbl_codes.h"
#include "devices/rotation_table/link_worker.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace korvel::devices {
namespace {

using namespace std::chrono_literals;

constexpr auto banner_wait = 4s; // A board resets when its port opens, and greets after about 2 s.
constexpr auto settings_wait = 2s;
constexpr auto status_period = 200ms;
// Short, so that the silence below is timed to a few hundredths of a second.
constexpr auto read_slice = 20ms;
// A status that is late is asked for again at each read, so that a board that answers again soon is heard at once.
constexpr auto late_status_period = read_slice;
// Nine status reports missed, and the asks of 1.65 s left unanswered: a board silent for longer is told within 2 s
// of its last word (at most a poll and a read after it, 1.89 s), and one that is silent for 1.5 s is not (its asks go
// unanswered for at most a read and the board's own reading longer, about 1.54 s), whenever in the polls its silence
// begins.
constexpr auto silence_limit = 1800ms;
constexpr auto unanswered_limit = 1650ms;
// GRBL's real-time commands, taken at once whatever the board is doing.
constexpr std::string_view status_query = "?";
constexpr std::string_view feed_hold = "!";
constexpr char soft_reset = '\x18'; // Makes GRBL greet again.
// A board whose reset line the port toggles more than once greets again, dropping what it was sent meanwhile.
constexpr int most_greetings = 3;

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

bool is_zero_line(std::string_view line) {
    return to_upper(trim(line)).starts_with("G92");
}

/// Whether the motor stands in this state: GRBL 1.1's "Hold:0" (the hold is complete), "Door:0" and "Door:1" (the
/// door's hold is complete, or the machine stopped with the door ajar), and the states without motion.
bool stands(const GrblStatus& status) {
    const std::string_view state = status.state;
    if (state == "Hold")
        return status.state_code == 0;
    if (state == "Door")
        return status.state_code == 0 || status.state_code == 1;
    return state == "Idle" || state == "Alarm" || state == "Sleep" || state == "Check";
}

/// What GRBL 1.1's safety door states mean.
Text door_meaning(std::optional<int> code) {
    switch (code.value_or(-1)) {
    case 0:
        return {"the door is closed again, and the move waits for a cycle start",
                "la porte est refermée, et le mouvement attend un départ de cycle"};
    case 1:
        return {"the machine stopped, and the door is ajar", "la machine s'est arrêtée, et la porte est entrouverte"};
    case 2: return {"the door was opened, and the motor brakes", "la porte a été ouverte, et le moteur freine"};
    case 3: return {"the door was closed, and the board resumes", "la porte a été refermée, et la carte reprend"};
    default: return {"the door is open", "la porte est ouverte"};
    }
}

/// "$110=500.000": the value of a numbered setting of "$$".
std::optional<double> setting_value(std::string_view line, std::string_view number) {
    const std::string prefix = sformat("${}=", number);
    return line.starts_with(prefix) ? parse_double(trim(line.substr(prefix.size()))) : std::nullopt;
}

class GrblWorker : LinkWorker {
public:
    GrblWorker(const WorkerEnds& ends, std::stop_token stop, ByteLink& link, std::string port_name, const Clock& clock)
        : LinkWorker(ends, std::move(stop), link, clock), port_name_(std::move(port_name)) {}

    Phrase run() {
        if (Phrase refused = greet(); !refused.empty())
            return refused;
        ends_.report(Ready{.travel = travel()});
        auto next_status = clock_.now();
        last_status_ = clock_.now();
        while (!stop_.stop_requested()) {
            for (TableCommand& command : ends_.commands->drain())
                if (Status sent = carry_out(command); !sent)
                    return lost(sent.error());
            if (ends_.commands->exhausted())
                break;
            if (clock_.now() >= next_status) {
                if (!asked_at_)
                    asked_at_ = clock_.now();
                // Until its silence is told: a board that was told silent, or waits for its reset, is asked at the
                // usual pace.
                const bool late = !silent_ && !awaiting_reset_ && clock_.now() - *asked_at_ >= status_period;
                next_status = clock_.now() + (late ? late_status_period : status_period);
                if (Status asked = link_.write(status_query); !asked)
                    return lost(asked.error());
            }
            Result<std::string> bytes = read(read_slice);
            if (!bytes)
                return lost(bytes.error());
            for (const std::string& line : lines_.add(*bytes))
                take_line(line);
            if (Status cancelled = give_up_held_move(); !cancelled)
                return lost(cancelled.error());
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
        for (int greeting = 0; greeting < most_greetings; ++greeting) {
            greeted_again_ = false;
            set_up();
            if (!greeted_again_)
                break;
            log::info("[GRBL] {} greeted again while it was set up: setting it up again", port_name_);
        }
        greeted_ = true;
        return {};
    }

    /// What follows a greeting: an alarm unlocked, absolute distances, and the axis' rate and acceleration read.
    void set_up() {
        std::optional<GrblStatus> status;
        if (link_.write(status_query))
            wait_for([&](std::string_view line) { return keep_other_lines(line, status); }, 2s);
        if (status)
            take_status(*status);
        if (status && status->state.starts_with("Alarm")) {
            log::info("[GRBL] {} is in alarm: unlocking it", port_name_);
            send_line("$X");
        }
        send_line("G90");
        send_line("$$");
        settle_sent(settings_wait);
    }

    /// What "$$" said of the X axis: "$110" its rate in units (degrees) a minute, "$120" its acceleration.
    std::optional<Travel> travel() const {
        if (!max_rate_deg_min_ || !acceleration_ || *max_rate_deg_min_ <= 0 || *acceleration_ <= 0)
            return std::nullopt;
        return Travel{*max_rate_deg_min_ / 60.0, *acceleration_};
    }

    /// Reads lines until one satisfies the test; false after the time-out or on a lost link.
    template <class Test>
    bool wait_for(Test test, Duration timeout) {
        const auto deadline = clock_.now() + timeout;
        while (clock_.now() < deadline && !stop_.stop_requested()) {
            Result<std::string> bytes = read(read_slice);
            if (!bytes)
                return false;
            for (const std::string& line : lines_.add(*bytes))
                if (test(line))
                    return true;
        }
        return false;
    }

    /// Takes lines in until every line sent is answered, or the time-out.
    void settle_sent(Duration timeout) {
        if (sent_.empty())
            return;
        wait_for(
            [&](std::string_view line) {
                take_line(line);
                return sent_.empty();
            },
            timeout);
    }

    /// Why a move is not sent, when the board would not make it.
    std::optional<Phrase> move_refusal() const {
        // After a hard or soft limit GRBL takes no line until it is reset, and would not even refuse this one.
        if (awaiting_reset_)
            return grbl_alarm_text(*awaiting_reset_, port_name_);
        // Nor would a board that has stopped answering say that it took a move.
        if (silent_)
            return silence_text();
        // A board that started again does not stand where its zero says; a held one, or one behind an open door,
        // would start the move only at its cycle start, unwatched; asleep or in check mode it would never make it.
        if (zero_lost_)
            return restart_text();
        return refusal_text();
    }

    Status send_line(std::string_view line) {
        if (is_move(line))
            if (std::optional<Phrase> why = move_refusal()) {
                // The interface counts a move sent as under way until it hears otherwise.
                ends_.report(Moving{false});
                ends_.report(Fault{std::move(*why)});
                return {};
            }
        if (is_zero_line(line))
            zero_lost_ = false;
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

    /// A move of Korvel's under way, or one that the board has and may still start.
    bool move_of_korvel() const {
        return moving_ || move_unconfirmed_ ||
               std::ranges::any_of(sent_, [](const std::string& line) { return is_move(line); });
    }

    /// A move that the board may still make: Korvel's, or one that it holds, or keeps behind its open door, for a
    /// cycle start.
    bool move_pending() const { return move_of_korvel() || state_ == "Hold" || state_ == "Door"; }

    /// How long the motor takes to brake from the rate of its move, the feed of `grbl_move_line` within the axis'
    /// own ("$110"), at the axis' acceleration ("$120"), with room for the status polls of a busy machine. Without
    /// those settings, a bound that a table at its usual acceleration meets.
    Duration hold_wait() const {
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
    /// Until the board has read that reset, a held move is still its own: its cycle start would resume it. So the
    /// table is told to stand once the board greeted after the reset, or was found idle, never by the "Hold:0"
    /// before the reset.
    Status halt() {
        // A stop runs to its own bounds, even while Korvel lets go of the table.
        const std::stop_token outer = std::exchange(stop_, {});
        const bool was_halting = std::exchange(halting_, true);
        const Status halted = hold_and_reset();
        halting_ = was_halting;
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
        if (state == "Idle") {
            report_moving(false);
            return link_.write(status_query);
        }
        const double offset_deg = work_offset_x_;
        const float at_deg = position_deg_;
        bool greeted = false;
        if (Status reset = reset_board(greeted); !reset)
            return reset;
        std::optional<GrblStatus> after;
        if (Status asked = link_.write(status_query); !asked)
            return asked;
        wait_for([&](std::string_view line) { return keep_other_lines(line, after); }, settings_wait);
        // The table is told to stand with the state that it stands in: the "Hold:0" before the reset is no
        // longer the board's, and would refuse the next move.
        if (after) {
            state_ = after->state;
            state_code_ = after->state_code;
            if (state_ != "Alarm")
                last_alarm_.reset();
            report_condition();
        }
        if (greeted)
            report_moving(false);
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

    /// Follows the status after a feed hold until the motor stands, or the hold's bound. A board that turns again
    /// meanwhile (its cycle start pressed once the hold was complete) is held again, and given the time to brake.
    /// It is asked at the pace of the usual polls, as GRBL's guide asks of an interface, however soon it answers:
    /// asked again the moment it answers, a board on a fast link would be kept answering, and its motor braking
    /// would be followed no better.
    Status wait_until_stopped(std::optional<std::string>& state) {
        auto deadline = clock_.now() + hold_wait();
        bool stopped = !moving_ && !move_unconfirmed_;
        Instant next_ask = clock_.now();
        while (!stopped && clock_.now() < deadline && !stop_.stop_requested()) {
            if (const Duration early = next_ask - clock_.now(); early > Duration::zero())
                wait_for(
                    [&](std::string_view line) {
                        take_line(line);
                        return false;
                    },
                    early);
            next_ask = clock_.now() + status_period;
            if (Status asked = link_.write(status_query); !asked)
                return asked;
            std::optional<GrblStatus> status;
            wait_for([&](std::string_view line) { return keep_other_lines(line, status); }, status_period);
            if (!status)
                continue;
            take_status(*status);
            state = status->state;
            stopped = stands(*status);
            if (resumed(*status)) {
                if (Status held = link_.write(feed_hold); !held)
                    return held;
                deadline = clock_.now() + hold_wait();
            }
        }
        return {};
    }

    /// Whether the motor turns in this state without braking to a stop: a move resumed, or run, or jogged.
    static bool resumed(const GrblStatus& status) {
        return status.state == "Run" || status.state == "Jog" || (status.state == "Door" && status.state_code == 3);
    }

    /// True on a status report, which it keeps; any other line is taken in as it comes.
    bool keep_other_lines(std::string_view line, std::optional<GrblStatus>& status) {
        if ((status = parse_grbl_status(line)))
            return true;
        take_line(line);
        return false;
    }

    /// A soft reset, and the board's greeting after it: what waited in its buffer is dropped, answered or not. Once it
    /// greeted, the motor stands, and nothing that the board held can turn the table any more.
    Status reset_board(bool& greeted) {
        if (Status reset = link_.write(std::string(1, soft_reset)); !reset)
            return reset;
        greeted = wait_for(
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
        last_status_ = clock_.now();
        asked_at_.reset();
        return send_line("G90");
    }

    void take_line(std::string_view line) {
        if (std::optional<GrblStatus> status = parse_grbl_status(line))
            return take_status(*status);
        if (is_banner(line))
            return take_banner();
        if (line == "ok" || line.starts_with("error:")) {
            std::string command = sent_.empty() ? std::string() : std::move(sent_.front());
            if (!sent_.empty())
                sent_.pop_front();
            // A line of Korvel's own stop refused (the board still in the alarm of its reset) follows from what
            // stopped the move, which was told: it is no fault of its own.
            if (line != "ok" && halting_ && !is_move(command))
                ends_.report(Notice{NoticeKind::Warning, grbl_error_text(line, command)});
            else if (line != "ok")
                ends_.report(Fault{grbl_error_text(line, command)});
            if (is_move(command)) {
                move_unconfirmed_ = false;
                if (line != "ok")
                    report_moving(false);
            }
            return;
        }
        if (line.starts_with("ALARM:"))
            return take_alarm(line);
        if (const std::optional<double> rate = setting_value(line, "110"))
            max_rate_deg_min_ = rate;
        else if (const std::optional<double> acceleration = setting_value(line, "120"))
            acceleration_ = acceleration;
    }

    /// An alarm: GRBL is in alarm from this line on. After a limit (a critical alarm) it takes nothing but a reset,
    /// and answers no status either until then, which is no silence of a board that went away. The fault quotes where
    /// the motor stopped when the board can still say it, not the last poll's position; what came meanwhile (the
    /// banner of a reset) follows it, as it followed the alarm. A hard limit stops the motor dead and a reset in
    /// motion aborts it: the board's count of its steps, and the table's angle with it, are lost.
    void take_alarm(std::string_view line) {
        move_unconfirmed_ = false;
        report_moving(false);
        last_alarm_ = std::string(line);
        const bool critical = line == "ALARM:1" || line == "ALARM:2";
        std::vector<std::string> later;
        if (critical)
            awaiting_reset_ = std::string(line);
        else
            later = read_status_now();
        state_ = "Alarm";
        state_code_.reset();
        report_condition();
        const bool steps_lost = line == "ALARM:1" || line == "ALARM:3";
        if (steps_lost)
            zero_lost_ = true;
        // A board in a critical alarm answers no status: where the motor stopped after the last poll is not known
        // until it answers again.
        report_fault(grbl_alarm_text(line, port_name_), steps_lost || critical);
        for (const std::string& next : later)
            take_line(next);
    }

    /// A banner, whenever it comes, is a board that started again: every line that it had not answered is dropped,
    /// the move with them. While it is set up, it is set up again. Afterwards it was reset from outside Korvel (its
    /// button, its power, the port's reset line): it counts its position from where it started again, so the zero
    /// set in Korvel is lost, and with it the table's angle.
    void take_banner() {
        sent_.clear();
        move_unconfirmed_ = false;
        awaiting_reset_.reset();
        last_status_ = arrived_after();
        asked_at_.reset();
        if (!greeted_) {
            greeted_again_ = true;
            return;
        }
        report_moving(false);
        zero_lost_ = true;
        // After an alarm, the reset that follows it is the alarm's own, which its fault has told already.
        if (last_alarm_) {
            ends_.report(AngleUnknown{});
            ends_.report(Notice{NoticeKind::Warning, restart_text()});
        } else {
            report_fault(restart_text(), true);
        }
    }

    /// A fault, which may leave the angle unknown until the board next says where it stands.
    void report_fault(Phrase text, bool angle_lost) {
        if (angle_lost)
            position_unreported_ = true;
        ends_.report(Fault{std::move(text), angle_lost});
    }

    /// A homing cycle that Korvel did not ask for (the board's own, or its button): the table runs to its home switch,
    /// and the board counts from there, so Korvel's zero no longer holds. The move is over, and told at once.
    void take_homing() {
        if (homing_told_)
            return;
        homing_told_ = true;
        move_unconfirmed_ = false;
        sent_.clear();
        zero_lost_ = true;
        report_fault(phrase("The GRBL controller on {} started its homing cycle (Home), which Korvel did not ask for: "
                            "the table runs to its home switch, so the move is over, and its zero (G92) no longer "
                            "holds. Set 0° where the table stands once it is idle.",
                            "Le contrôleur GRBL sur {} a lancé son cycle de prise d'origine (Home), que Korvel n'a "
                            "pas demandé\u00a0: la table va à son contact d'origine, donc le mouvement est terminé, et "
                            "son zéro (G92) ne tient plus. Définissez 0° là où se trouve la table une fois au repos.",
                            port_name_),
                     true);
    }

    Phrase restart_text() const {
        return phrase("The GRBL controller on {} started again (it greeted unasked): it dropped its move, and its "
                      "zero (G92) is lost, so the table's angle is unknown. Set 0° where the table stands before "
                      "turning it again.",
                      "Le contrôleur GRBL sur {} a redémarré (il s'est annoncé sans qu'on le lui demande)\u00a0: il a "
                      "abandonné son mouvement, et son zéro (G92) est perdu, donc l'angle de la table est inconnu. "
                      "Définissez 0° là où se trouve la table avant de la tourner de nouveau.",
                      port_name_);
    }

    /// Asks the board where it stands and takes its answer in, for a report that must quote where it is now. Returns
    /// the other lines that came meanwhile, for the caller to take in after its report.
    std::vector<std::string> read_status_now() {
        std::vector<std::string> others;
        if (!link_.write(status_query))
            return others;
        std::optional<GrblStatus> status;
        wait_for(
            [&](std::string_view line) {
                if ((status = parse_grbl_status(line)))
                    return true;
                others.emplace_back(line);
                return false;
            },
            3 * status_period);
        if (status)
            take_status(*status);
        return others;
    }

    /// Why the board takes no move now, from its last status: held, its door open, asleep or in check mode.
    std::optional<Phrase> standstill_text() const {
        if (state_ == "Hold")
            return phrase("The GRBL controller on {} holds its move (feed hold, Hold:{}): its hold button was pressed, "
                          "or '!' sent.",
                          "Le contrôleur GRBL sur {} suspend son mouvement (Hold:{})\u00a0: son bouton de pause a été "
                          "pressé, ou '!' envoyé.",
                          port_name_, state_code_.value_or(0));
        if (state_ == "Door")
            return phrase("The safety door of the GRBL controller on {} is open (Door:{}: {}).",
                          "La porte de sécurité du contrôleur GRBL sur {} est ouverte (Door:{}\u00a0: {}).", port_name_,
                          state_code_.value_or(0), door_meaning(state_code_));
        if (state_ == "Sleep")
            // It leaves its sleep only by a reset, into an alarm: its motor was released, and may have turned.
            return phrase("The GRBL controller on {} is asleep ($SLP): it takes no move until it is reset, and then "
                          "unlocked ($X), which connecting it again in Settings > Rotation Table does.",
                          "Le contrôleur GRBL sur {} est en veille ($SLP)\u00a0: il n'accepte aucun mouvement avant "
                          "d'être réinitialisé, puis déverrouillé ($X), ce que fait sa reconnexion dans Réglages > "
                          "Table tournante.",
                          port_name_);
        if (state_ == "Check")
            return phrase("The GRBL controller on {} is in check mode ($C): it reads moves without making them.",
                          "Le contrôleur GRBL sur {} est en mode vérification ($C)\u00a0: il lit les mouvements sans "
                          "les faire.",
                          port_name_);
        return std::nullopt;
    }

    /// A move that the board would not make now is not sent.
    std::optional<Phrase> refusal_text() const {
        std::optional<Phrase> why = standstill_text();
        if (why)
            *why += phrase(" Korvel sends it no move until it stands idle: connect it again if it stays so.",
                           " Korvel ne lui envoie aucun mouvement avant qu'il soit au repos\u00a0: reconnectez-le s'il "
                           "le reste.");
        return why;
    }

    /// A move that the board holds is given up, and dropped from the board so that nothing turns the table later.
    /// Told at once, so that a scan stops on it, while the motor may still brake: the drop follows once it stands.
    std::optional<Phrase> give_up_text() const {
        std::optional<Phrase> why = standstill_text();
        if (why)
            *why += phrase(" Korvel gave the move up, and drops it from the board as soon as the motor stands, so "
                           "that its cycle start does not turn the table later.",
                           " Korvel a abandonné le mouvement, et le retire de la carte dès que le moteur est arrêté, "
                           "pour que son départ de cycle ne tourne pas la table plus tard.");
        return why;
    }

    /// The board's state as the user reads it, when it is one that keeps it from turning the table.
    Phrase condition_text() const {
        if (silent_)
            return phrase("not answering", "ne répond pas");
        if (state_ == "Alarm")
            return last_alarm_ ? phrase("alarm ({}: {})", "alarme ({}\u00a0: {})", *last_alarm_,
                                        grbl_alarm_meaning(*last_alarm_))
                               : phrase("alarm", "alarme");
        if (state_ == "Hold")
            return phrase("on hold (Hold:{})", "en pause (Hold:{})", state_code_.value_or(0));
        if (state_ == "Door")
            return phrase("safety door open (Door:{}: {})", "porte de sécurité ouverte (Door:{}\u00a0: {})",
                          state_code_.value_or(0), door_meaning(state_code_));
        if (state_ == "Sleep")
            return phrase("asleep", "en veille");
        if (state_ == "Check")
            return phrase("in check mode ($C)", "en mode vérification ($C)");
        return {};
    }

    void report_condition() {
        Phrase now = condition_text();
        if (now == condition_)
            return;
        condition_ = now;
        ends_.report(Condition{std::move(now)});
    }

    void take_status(const GrblStatus& status) {
        // Dated when it could first have come, not when a worker that the machine held up read it: the board's silence
        // is counted from its own last word. It answers the oldest poll left unanswered, and came after it.
        last_status_ = std::max(arrived_after(), asked_at_.value_or(arrived_after()));
        asked_at_.reset();
        if (std::exchange(silent_, false))
            ends_.report(Notice{NoticeKind::Plain, phrase("The GRBL controller on {} answers again.",
                                                          "Le contrôleur GRBL sur {} répond de nouveau.", port_name_)});
        state_ = status.state;
        state_code_ = status.state_code;
        if (state_ != "Hold")
            hold_seen_at_.reset();
        if (state_ == "Home" && greeted_)
            take_homing();
        else if (state_ != "Home")
            homing_told_ = false;
        // GRBL keeps its alarm through a reset; its code is known until it leaves the alarm.
        if (state_ != "Alarm")
            last_alarm_.reset();
        report_condition();
        if (status.work_offset_x)
            work_offset_x_ = *status.work_offset_x;
        std::optional<double> x = status.work_x;
        if (!x && status.machine_x)
            x = *status.machine_x - work_offset_x_;
        // A board that started again counts from a zero that is not the table's.
        // After a fault that lost sight of it, the angle is told again as soon as the board says it.
        if (x && !zero_lost_ && (static_cast<float>(*x) != position_deg_ || position_unreported_)) {
            position_deg_ = static_cast<float>(*x);
            position_unreported_ = false;
            ends_.report(Position{position_deg_});
        }
        // A hold or an open door that Korvel did not ask for ends the move; it is dropped from the board once the
        // motor stands, and its angle told then.
        if (!halting_ && !give_up_ && greeted_ && move_of_korvel() && !may_hold_for_soft_limit()) {
            give_up_ = give_up_text();
            give_up_braking_ = give_up_.has_value() && !stands(status);
        }
        // Until GRBL has taken a move in, a status may still be the Idle from before it. While Korvel lets go of a
        // move, or is about to, the motor that stands still holds it.
        const bool idle = status.state == "Idle";
        const bool turning = !stands(status);
        if ((!move_unconfirmed_ || !idle) && (turning || (!halting_ && !give_up_)))
            report_moving(turning);
    }

    /// GRBL holds the move under way itself before it refuses a line beyond its travel (a soft limit), which it
    /// answers only with ALARM:2 once the motor stands: while a move of Korvel's waits for its answer, a hold is
    /// taken for one of its button's only once the motor has had the time to brake.
    bool may_hold_for_soft_limit() {
        const bool move_unanswered = std::ranges::any_of(sent_, [](const std::string& line) { return is_move(line); });
        if (state_ != "Hold" || !move_unanswered)
            return false;
        if (!hold_seen_at_)
            hold_seen_at_ = clock_.now();
        return clock_.now() - *hold_seen_at_ < hold_wait();
    }

    /// A board that sends no status for nine polls has stopped answering: a fault, once, until it answers again.
    /// During a move its motor may go on: the angle is unknown until it answers.
    void check_silence() {
        if (silent_ || awaiting_reset_ || clock_.now() - last_status_ < silence_limit || !asked_at_ ||
            clock_.now() - *asked_at_ < unanswered_limit)
            return;
        const bool in_a_move = move_pending();
        silent_ = true;
        report_moving(false);
        report_condition();
        report_fault(silence_text(), in_a_move);
    }

    /// A move that the board holds, or keeps behind its open door, is given up at once, and cancelled on the board.
    Status give_up_held_move() {
        std::optional<Phrase> why = std::exchange(give_up_, std::nullopt);
        if (!why)
            return {};
        log::warn("[GRBL] {}", why->en);
        report_fault(*why, give_up_braking_);
        return halt();
    }

    Phrase silence_text() const {
        return phrase("The GRBL controller on {} does not answer: no status for {:.1} s. Check its power "
                      "and its cable, then connect it again.",
                      "Le contrôleur GRBL sur {} ne répond pas : aucun état depuis {:.1} s. Vérifiez son "
                      "alimentation et son câble, puis reconnectez-le.",
                      port_name_, to_seconds(silence_limit));
    }

    void report_moving(bool moving) {
        if (moving == moving_)
            return;
        moving_ = moving;
        ends_.report(Moving{moving});
    }

    /// A board lost during a move goes on with it out of sight: its angle is unknown.
    Phrase lost(std::string_view why) const {
        return report_lost(phrase("The GRBL controller on {} was lost: {}.",
                                  "Le contrôleur GRBL sur {} a été perdu : {}.", port_name_, why),
                           move_pending());
    }

    std::string port_name_;
    LineReader lines_;
    std::deque<std::string> sent_;              ///< The lines that wait for their "ok".
    std::optional<std::string> awaiting_reset_; ///< The limit alarm that the board waits to be reset after.
    std::optional<std::string> last_alarm_;     ///< "ALARM:1", until the board leaves its alarm.
    std::string state_;                         ///< Of the last status: "Idle", "Run", "Hold"...
    std::optional<int> state_code_;
    Phrase condition_;              ///< As last reported.
    std::optional<Phrase> give_up_; ///< Why the move under way is to be given up.
    std::optional<double> max_rate_deg_min_;
    std::optional<double> acceleration_;
    double work_offset_x_ = 0.0;
    float position_deg_ = std::numeric_limits<float>::quiet_NaN();
    Instant last_status_;
    std::optional<Instant> asked_at_;     ///< The oldest status poll that no status has answered yet.
    std::optional<Instant> hold_seen_at_; ///< Of a hold that came while a move waited for its answer.
    bool silent_ = false;
    bool greeted_ = false;         ///< Set up after its greeting; a banner afterwards is a reset from outside.
    bool greeted_again_ = false;   ///< A banner came while it was set up.
    bool zero_lost_ = false;       ///< Its count is not the table's angle: it started again, or its steps were lost.
    bool halting_ = false;         ///< A stop of Korvel's is under way: its hold is no surprise.
    bool homing_told_ = false;     ///< The homing cycle under way was told.
    bool give_up_braking_ = false; ///< The move given up is held while the motor still brakes.
    bool position_unreported_ = false; ///< A fault lost sight of the angle: the next status tells it, changed or not.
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

std::unique_ptr<RotationTable> connect_grbl(LinkOpener open, std::string port_name, WakeUp wake_up,
                                            const Clock& clock) {
    return std::make_unique<RotationTable>(
        RotationTableKind::Grbl, "korvel-grbl",
        [open = std::move(open), port_name = std::move(port_name), &clock](const WorkerEnds& ends,
                                                                           std::stop_token stop) mutable -> Phrase {
            PhraseResult<std::unique_ptr<ByteLink>> link = open(stop);
            if (!link && stop.stop_requested())
                return {};
            if (!link)
                return phrase("{} could not be opened: {}", "{} n'a pas pu être ouvert\u00a0: {}", port_name,
                              link.error());
            return GrblWorker(ends, std::move(stop), **link, port_name, clock).run();
        },
        std::move(wake_up));
}

} // namespace korvel::devices
