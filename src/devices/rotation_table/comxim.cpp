#include "devices/rotation_table/comxim.h"

#include "base/clock.h"
#include "base/log.h"
#include "base/unicode.h"
#include "devices/rotation_table/link_worker.h"

#include <cmath>
#include <deque>

namespace korvel::devices {
namespace {

using namespace std::chrono_literals;

constexpr auto answer_wait = 3s;
constexpr auto read_slice = 20ms;
constexpr double arrived_deg = 0.05;

/// The table beats its heart once a second: nothing from it, not even that, for this long is a table that no longer
/// answers, told within 3 s.
constexpr auto heartbeat_period = 1s;
constexpr auto heartbeat_lost_after = 2500ms;

/// An end read later than this after it could first have come tells nothing of the rotation's time: that time would
/// count the worker's own delay as the table's.
constexpr auto end_timed_within = 100ms;

/// The least time between two answers to the table's heartbeat: each "#" that comes a second after the last is
/// answered, however late the reading hears it, while the three of a "###" get one answer.
constexpr auto keep_alive_after = 500ms;

/// Takes the replies out of what the table sends: each runs from its last "CR+" to ";", whatever stands before it,
/// a reply whose ";" was lost on the line included. The table's heartbeat, "#" every second, stands between
/// replies; it is counted, and never shown.
class ReplyReader {
public:
    std::vector<std::string> add(std::string_view bytes) {
        std::vector<std::string> replies;
        for (const char c : bytes) {
            if (c == '#' && !in_reply())
                ++heartbeats_;
            if (c != ';') {
                partial_ += c;
                // No reply is this long: a line that never ends one keeps only what may still begin it.
                if (partial_.size() > longest_reply)
                    partial_.erase(0, partial_.size() - longest_reply);
                continue;
            }
            if (const std::size_t start = partial_.rfind(reply_start); start != std::string::npos)
                if (std::string reply(trim(std::string_view(partial_).substr(start))); !reply.empty())
                    replies.push_back(std::move(reply));
            partial_.clear();
        }
        // Bytes that begin no reply are dropped as they come, so that noise cannot grow the buffer.
        if (!in_reply() && !partial_.ends_with('C') && !partial_.ends_with("CR"))
            partial_.clear();
        return replies;
    }

    /// The heartbeats that came since the last call.
    std::size_t take_heartbeats() { return std::exchange(heartbeats_, 0); }

private:
    static constexpr std::string_view reply_start = "CR+";
    static constexpr std::size_t longest_reply = 256;

    bool in_reply() const { return partial_.contains(reply_start); }

    std::string partial_;
    std::size_t heartbeats_ = 0;
};

/// A reply that answers a command: "CR+OK", "CR+ERR" or "CR+ERR=nn". Events ("CR+EVENT=...") answer none.
bool is_answer(std::string_view reply) {
    return reply == "CR+OK" || reply == "CR+ERR" || reply.starts_with("CR+ERR=");
}

bool is_turn(std::string_view command) {
    return command.starts_with("CT+TRUNSINGLE(");
}

class ComXimWorker : LinkWorker {
public:
    ComXimWorker(const WorkerEnds& ends, std::stop_token stop, ByteLink& link, std::string name,
                 project::ComXimSettings settings, double fastest_seconds_a_turn, const Clock& clock)
        : LinkWorker(ends, std::move(stop), link, clock), name_(std::move(name)),
          settings_(limited_comxim_settings(settings)), fastest_seconds_a_turn_(fastest_seconds_a_turn),
          turn_times_(fastest_seconds_a_turn) {}

    Phrase run() {
        // The speed is given at each connection; a table kept at its own speed is asked to stay where it is.
        const std::string first = settings_.speed ? speed_command() : "CT+SETSTOP();";
        if (!write(first) || !answered())
            return phrase("The ComXim turntable did not answer on {}: check the port, or that the computer has joined "
                          "the table's Wi-Fi network.",
                          "La table tournante ComXim n'a pas répondu sur {}\u00a0: vérifiez le port, ou que "
                          "l'ordinateur a rejoint le réseau Wi-Fi de la table.",
                          name_);
        // Where it stands first, then ready: whoever takes the reports in finds the table's state told by the time it
        // is ready, however the reports are split between its reads.
        ends_.report(Position{0.0F});
        ends_.report(Moving{false});
        ends_.report(Ready{});
        last_heard_ = clock_.now();
        while (!stop_.stop_requested()) {
            for (const TableCommand& command : ends_.commands->drain())
                if (const Status sent = carry_out(command); !sent)
                    return lost(sent.error());
            if (ends_.commands->exhausted())
                break;
            Result<std::string> bytes = read(read_slice);
            if (!bytes)
                return lost(bytes.error());
            const std::vector<std::string> replies = replies_.add(*bytes);
            const std::size_t heartbeats = replies_.take_heartbeats();
            if (!bytes->empty())
                heard(heartbeats);
            for (const std::string& reply : replies)
                take_reply(reply);
            if (heartbeats > 0) {
                beating_ = true;
                if (const Status answered = answer_heartbeat(); !answered)
                    return lost(answered.error());
            }
            check_heartbeat();
            check_deadline();
        }
        if (ends_.halt_left())
            (void)stop();
        return {};
    }

private:
    std::string speed_command() const { return sformat("CT+SETSPEED({});", *settings_.speed); }

    /// Sends a command; the table answers each in turn, so the answers are matched to them in order.
    Status write(std::string_view command) {
        unanswered_.emplace_back(command);
        // A table that lost answers on the line must not make the list grow: the oldest are the ones it lost.
        while (unanswered_.size() > longest_unanswered)
            unanswered_.pop_front();
        return link_.write(command);
    }

    /// The table and its terminal beat their hearts at each other, "#" once a second, as the table's guide has it:
    /// a table that hears neither a "#" nor a command for over 3 s takes the terminal for gone, and says "###" each
    /// second until it hears a "#" again. The "#" is no command, and gets no answer.
    Status answer_heartbeat() {
        if (clock_.now() - last_heartbeat_ < keep_alive_after)
            return {};
        last_heartbeat_ = clock_.now();
        return link_.write("#");
    }

    bool answered() {
        const auto deadline = clock_.now() + answer_wait;
        while (clock_.now() < deadline && !stop_.stop_requested()) {
            Result<std::string> bytes = read(read_slice);
            if (!bytes)
                return false;
            for (const std::string& reply : replies_.add(*bytes))
                if (is_answer(reply))
                    return std::exchange(unanswered_, {}), reply == "CR+OK";
        }
        return false;
    }

    Status carry_out(const TableCommand& command) {
        if (const auto* go = std::get_if<GoToAngle>(&command))
            return turn_to(go->angle_deg);
        if (std::holds_alternative<Halt>(command))
            return stop();
        if (std::holds_alternative<SetZero>(command)) {
            angle_deg_ = 0.0;
            angle_known_ = true;
            ends_.report(Position{0.0F});
            return write("CT+SETZERO();");
        }
        if (const auto* apply = std::get_if<ApplyComXimSettings>(&command)) {
            const project::ComXimSettings before = std::exchange(settings_, limited_comxim_settings(apply->settings));
            // Another speed: the times of the rotations before no longer tell this one's.
            if (settings_.speed != before.speed)
                turn_times_.clear();
            if (settings_.speed)
                return write(speed_command());
        }
        return {};
    }

    Status turn_to(float angle_deg) {
        if (!angle_known_) {
            ends_.report(Fault{phrase("The ComXim turntable stopped inside a rotation, and it does not say where it "
                                      "stands: set 0° where it stands before turning it again.",
                                      "La table tournante ComXim s'est arrêtée au milieu d'une rotation, et elle ne "
                                      "dit pas où elle se trouve : définissez 0° là où elle se trouve avant de la "
                                      "tourner de nouveau.")});
            ends_.report(Moving{false});
            return {};
        }
        // The cables allow half a turn either way of 0°.
        const double target = std::remainder(static_cast<double>(angle_deg), 360.0);
        const double rotation = target - angle_deg_;
        if (std::abs(rotation) < arrived_deg) {
            ends_.report(Moving{false});
            return {};
        }
        target_deg_ = target;
        rotation_deg_ = rotation;
        ended_turn_.reset();
        turn_started_ = clock_.now();
        least_end_ = *turn_started_ + from_seconds(turn_times_.least_s(rotation));
        deadline_ = *turn_started_ + from_seconds(most_s(rotation) + timeout_margin_s());
        ends_.report(Moving{true});
        return write(comxim_turn_command(rotation, settings_.inverted));
    }

    /// The table stops at once on its stop command, so the move asked of it ends there, as stopped.
    Status stop() {
        const Status sent = write("CT+SETSTOP();");
        if (target_deg_)
            lose_angle();
        deadline_.reset();
        ends_.report(Moving{false});
        return sent;
    }

    /// The table's commands include none that reads its angle, so one that stopped inside a rotation stands
    /// somewhere between where the rotation began and its target: a turn counted from either could wind its cable
    /// past its half turn. Its angle is unknown until 0° is set where it stands.
    void lose_angle() {
        ends_.report(
            Notice{NoticeKind::Warning,
                   phrase("The ComXim turntable stopped inside its rotation from {:.1}° to {:.1}°: it does not "
                          "say where it stands, so its angle is unknown. Set 0° where it stands.",
                          "La table tournante ComXim s'est arrêtée au milieu de sa rotation de {:.1}° à "
                          "{:.1}°\u00a0: elle ne dit pas où elle se trouve, donc son angle est inconnu. "
                          "Définissez 0° là où elle se trouve.",
                          angle_deg_, target_deg_.value_or(angle_deg_))});
        target_deg_.reset();
        ended_turn_.reset();
        angle_known_ = false;
        ends_.report(AngleUnknown{});
    }

    /// An answer, to the oldest command that waits for one. A turn that the table refuses has not begun: the table
    /// stands where it stood, and the move ends at once with the table's error.
    void take_answer(std::string_view reply) {
        const std::string command = unanswered_.empty() ? std::string() : std::move(unanswered_.front());
        if (!unanswered_.empty())
            unanswered_.pop_front();
        if (reply == "CR+OK")
            return;
        const std::string_view code = reply.starts_with("CR+ERR=") ? reply.substr(7) : std::string_view("?");
        if (is_turn(command) && target_deg_) {
            const double target = *std::exchange(target_deg_, std::nullopt);
            deadline_.reset();
            least_end_.reset();
            ends_.report(Position{static_cast<float>(angle_deg_)});
            ends_.report(Moving{false});
            ends_.report(Fault{phrase("The ComXim turntable refused the rotation to {:.1}° (error {}): it did not "
                                      "turn, and stands at {:.1}°.",
                                      "La table tournante ComXim a refusé la rotation vers {:.1}° (erreur {})\u00a0: "
                                      "elle n'a pas tourné, et se trouve à {:.1}°.",
                                      target, code, angle_deg_)});
            return;
        }
        ends_.report(
            Notice{NoticeKind::Warning, phrase("The ComXim turntable refused \"{}\" (error {}).",
                                               "La table tournante ComXim a refusé «\u00a0{}\u00a0» (erreur {}).",
                                               command.empty() ? std::string(reply) : command, code)});
    }

    /// The longest that a rotation may take, as fast as this table's time runs.
    double most_s(double rotation_deg) const {
        return comxim_longest_s(rotation_deg, turn_times_.slowest_deg_s(), slowest_seconds_a_turn());
    }

    /// The slowest model's time for a turn, and the time-out margin, as fast as the fastest table's time runs: the
    /// machine's own, unless the table's time is scaled, as a simulated table's is.
    double slowest_seconds_a_turn() const {
        return fastest_seconds_a_turn_ * comxim_seconds_a_turn / comxim_fastest_seconds_a_turn;
    }
    /// The margin is never shorter than a silent table takes to be told, so that a table that falls silent near the
    /// end of its rotation is named by its silence, not by a missed end.
    double timeout_margin_s() const {
        constexpr double silence_told_s = 3.0;
        return std::max(silence_told_s,
                        settings_.timeout_margin_s * fastest_seconds_a_turn_ / comxim_fastest_seconds_a_turn);
    }

    /// The end of a rotation. The table cannot be asked where it stands, so an end sooner than the least time that
    /// the rotation takes is not this rotation's: the end of an earlier one, late, or a word of the table's own. Korvel
    /// waits for the right one, and past the deadline takes the angle as unknown.
    void take_end() {
        // Only an end read before the least time surely came too soon: one read late may have come in time.
        if (target_deg_ && least_end_ && clock_.now() < *least_end_) {
            const double after_s = to_seconds(clock_.now() - turn_started_.value_or(clock_.now()));
            const double least_s = to_seconds(*least_end_ - turn_started_.value_or(*least_end_));
            ends_.report(Notice{NoticeKind::Warning,
                                phrase("The ComXim turntable said that its rotation to {:.1}° ended after {:.1} s, "
                                       "sooner than that rotation takes ({:.1} s): Korvel waits for its end.",
                                       "La table tournante ComXim a signalé la fin de sa rotation vers {:.1}° après "
                                       "{:.1} s, plus tôt que cette rotation ne dure ({:.1} s)\u00a0: Korvel attend "
                                       "sa fin.",
                                       *target_deg_, after_s, least_s)});
            return;
        }
        // Of the rotation that ended last if it may have come within that one's time, however late it was read.
        if (!target_deg_ && ended_turn_ && arrived_after() <= ended_turn_->latest_end)
            return take_second_end();
        // Later than the fastest table could turn, and than half this table's own pace: the table's own word that it
        // stands, taken at once. Should a second end follow, the table arrives then.
        arrive(clock_.now());
    }

    /// The rotation under way ended at `ended`, as its arrival. It times the table only when it was read as it came.
    void arrive(Instant ended) {
        if (target_deg_) {
            angle_deg_ = *std::exchange(target_deg_, std::nullopt);
            const bool timed = ended - arrived_after() <= end_timed_within && time_the_rotation(ended);
            ended_turn_ = EndedTurn{.target_deg = angle_deg_,
                                    .rotation_deg = rotation_deg_,
                                    .started = turn_started_.value_or(clock_.now()),
                                    .ended = ended,
                                    .latest_end = deadline_.value_or(clock_.now()),
                                    .timed = timed};
        }
        deadline_.reset();
        least_end_.reset();
        // An end that comes once the angle is lost says nothing of where the table stands.
        if (angle_known_)
            ends_.report(Position{static_cast<float>(angle_deg_)});
        ends_.report(Moving{false});
    }

    /// A rotation that ended as its arrival tells the table's own speed, for the least and the longest time of the
    /// next ones.
    bool time_the_rotation(Instant ended) {
        if (!turn_started_)
            return false;
        const bool timed = turn_times_.add(rotation_deg_, to_seconds(ended - *turn_started_));
        report_speed();
        return timed;
    }

    void report_speed() {
        if (const std::optional<double> slowest = turn_times_.slowest_deg_s(); slowest && slowest != reported_speed_) {
            reported_speed_ = slowest;
            ends_.report(TimedSpeed{*slowest});
        }
    }

    /// A second end of the rotation that ended last, within its time: that one is its arrival, and the first was
    /// not, although it came later than the fastest table would have taken. What Korvel began at the first end (a
    /// settling, a capture) began while the table still turned, and begins again now that it stands at the target.
    /// Which of the two was the table's own is not sure (a stray word may come after an arrival as well as before it):
    /// the rotation times the table by neither.
    void take_second_end() {
        const EndedTurn turn = *std::exchange(ended_turn_, std::nullopt);
        if (turn.timed)
            turn_times_.drop_last();
        report_speed();
        const double took_s = to_seconds(clock_.now() - turn.started);
        ends_.report(Mishap{phrase("The ComXim turntable said a second time that its rotation to {:.1}° ended, {:.1} "
                                   "s after it began: its first end, after {:.1} s, was not its arrival, and the "
                                   "table still turned after it. It stands at {:.1}° now.",
                                   "La table tournante ComXim a signalé une seconde fois la fin de sa rotation vers "
                                   "{:.1}°, {:.1} s après son début : sa première fin, après {:.1} s, n'était pas "
                                   "son arrivée, et la table tournait encore après. Elle se trouve à {:.1}° "
                                   "maintenant.",
                                   turn.target_deg, took_s, to_seconds(turn.ended - turn.started), turn.target_deg),
                            true});
        if (angle_known_)
            ends_.report(Position{static_cast<float>(angle_deg_)});
    }

    /// The table spoke, in bytes that came after the worker last took what the port held: its last word is dated
    /// then, or a second later for each heartbeat after the first among those bytes, since it beats once a second, and
    /// never later than now. A worker that the machine held up thus dates the table's silence by the table, not by its
    /// own delay in reading, and a table that beat all the while is not taken for silent.
    void heard(std::size_t heartbeats) {
        const Duration beats_after = heartbeats > 1 ? (heartbeats - 1) * heartbeat_period : Duration::zero();
        last_heard_ = std::max(last_heard_, std::min(clock_.now(), arrived_after() + beats_after));
        if (!std::exchange(silent_, false))
            return;
        ends_.report(Condition{});
        ends_.report(Notice{NoticeKind::Plain, phrase("The ComXim turntable answers again.",
                                                      "La table tournante ComXim répond de nouveau.")});
    }

    /// The table beats its heart once a second, turning or not: one that falls silent is told at once, not at the
    /// end of its rotation's time. Inside a rotation it is a fault, and its angle is lost: it may have turned on. A
    /// table whose heartbeat is off says nothing while it turns: it is judged by its end and its deadline alone.
    void check_heartbeat() {
        if (!beating_ || silent_ || clock_.now() - last_heard_ < heartbeat_lost_after)
            return;
        silent_ = true;
        ends_.report(Condition{phrase("not answering", "ne répond pas")});
        const Phrase why = silence_text();
        if (!target_deg_) {
            ends_.report(Notice{NoticeKind::Warning, why});
            return;
        }
        deadline_.reset();
        least_end_.reset();
        ends_.report(Fault{why, true});
        lose_angle();
        ends_.report(Moving{false});
    }

    void take_reply(std::string_view reply) {
        if (is_answer(reply))
            return take_answer(reply);
        if (reply == "CR+EVENT=TB_END") {
            take_end();
        } else if (reply == "CR+EVENT=TB_PAUSE") {
            take_pause();
        } else {
            ends_.report(Notice{NoticeKind::Plain, phrase("The ComXim turntable said \"{}\".",
                                                          "La table tournante ComXim a dit «\u00a0{}\u00a0».", reply)});
        }
    }

    /// The table pauses on a stop. Korvel's own stop lets go of the rotation as it is sent, so a pause inside a
    /// rotation that Korvel follows is the table's own, or another terminal's: it stopped short of its target, at an
    /// angle that it does not say.
    void take_pause() {
        if (!target_deg_ && ended_turn_) {
            // Paused after its rotation had ended: that end was not its arrival, and it stopped short of it.
            target_deg_ = ended_turn_->target_deg;
            angle_deg_ = ended_turn_->target_deg - ended_turn_->rotation_deg;
            ends_.report(Fault{phrase("The ComXim turntable paused inside its rotation to {:.1}°, which it had said "
                                      "ended: that end was not its arrival.",
                                      "La table tournante ComXim s'est mise en pause au milieu de sa rotation vers "
                                      "{:.1}°, dont elle avait signalé la fin : cette fin n'était pas son arrivée.",
                                      ended_turn_->target_deg),
                               true});
        } else if (target_deg_) {
            ends_.report(Fault{phrase("The ComXim turntable paused inside its rotation to {:.1}°, though Korvel did "
                                      "not stop it: it stands short of its target.",
                                      "La table tournante ComXim s'est mise en pause au milieu de sa rotation vers "
                                      "{:.1}°, sans que Korvel l'arrête : elle se trouve avant sa cible.",
                                      *target_deg_),
                               true});
        }
        if (target_deg_)
            lose_angle();
        deadline_.reset();
        least_end_.reset();
        ends_.report(Moving{false});
    }

    Phrase silence_text() const {
        return phrase("The ComXim turntable on {} does not answer: nothing, not even its heartbeat, for {:.1} s. Check "
                      "its power and its link.",
                      "La table tournante ComXim sur {} ne répond pas\u00a0: rien, pas même son battement de cœur, "
                      "depuis {:.1} s. Vérifiez son alimentation et sa liaison.",
                      name_, to_seconds(heartbeat_lost_after));
    }

    /// A rotation that did not end is told only of a table that still speaks: a beating table, once it has said
    /// something after the deadline, its heartbeat at least, within a second. One that says nothing more is silent,
    /// whichever of the two deadlines the worker comes to first, and check_heartbeat() tells it so. One already told
    /// silent is told silent again.
    void check_deadline() {
        if (!deadline_ || clock_.now() < *deadline_)
            return;
        if (beating_ && !silent_ && last_heard_ < *deadline_)
            return;
        deadline_.reset();
        const Phrase why = silent_ ? silence_text()
                                   : phrase("The ComXim turntable did not say that its rotation to {:.1}° ended.",
                                            "La table tournante ComXim n'a pas signalé la fin de sa rotation vers "
                                            "{:.1}°.",
                                            target_deg_.value_or(angle_deg_));
        ends_.report(Fault{why, true});
        lose_angle();
        ends_.report(Moving{false});
    }

    /// A link lost inside a rotation leaves the table turning, or stopped, out of sight: its angle is unknown.
    Phrase lost(std::string_view why) {
        const bool inside_rotation = target_deg_.has_value();
        target_deg_.reset();
        Phrase reason = phrase("The link to the ComXim turntable ({}) was lost: {}.",
                               "La liaison avec la table tournante ComXim ({}) a été perdue\u00a0: {}.", name_, why);
        return report_lost(std::move(reason), inside_rotation);
    }

    std::string name_;
    project::ComXimSettings settings_;
    double fastest_seconds_a_turn_;
    ComXimTurnTimes turn_times_;
    std::optional<double> reported_speed_;
    double rotation_deg_ = 0.0; ///< Of the rotation under way.
    Instant last_heard_;
    bool beating_ = false; ///< Its heartbeat was heard on this connection.
    bool silent_ = false;
    /// The rotation that ended last, until the next begins.
    struct EndedTurn {
        double target_deg;
        double rotation_deg;
        Instant started;
        Instant ended;
        Instant latest_end; ///< Its deadline: a second end after it is not of this rotation.
        bool timed;
    };
    std::optional<EndedTurn> ended_turn_;
    ReplyReader replies_;
    static constexpr std::size_t longest_unanswered = 16;
    std::deque<std::string> unanswered_; ///< The commands sent, oldest first, that wait for their answer.
    double angle_deg_ = 0.0;             ///< Counted from where the table stood when connected.
    bool angle_known_ = true;
    std::optional<double> target_deg_;
    std::optional<Instant> turn_started_;
    std::optional<Instant> least_end_; ///< No end of the rotation under way comes sooner.
    std::optional<Instant> deadline_;
    Instant last_heartbeat_;
};

float limited_time(float value, float fallback, float min, float max) {
    return std::isfinite(value) ? std::clamp(value, min, max) : fallback;
}

} // namespace

project::ComXimSettings limited_comxim_settings(project::ComXimSettings settings) {
    const project::ComXimSettings defaults;
    if (settings.speed)
        settings.speed = std::min<std::uint8_t>(*settings.speed, 127);
    settings.settling_s = limited_time(settings.settling_s, defaults.settling_s, 0.0F, 10.0F);
    settings.timeout_margin_s = limited_time(settings.timeout_margin_s, defaults.timeout_margin_s, 2.0F, 60.0F);
    return settings;
}

std::string comxim_turn_command(double rotation_deg, bool inverted) {
    constexpr int clockwise = 0;
    constexpr int counter_clockwise = 1;
    const bool positive = (rotation_deg > 0) != inverted;
    const double degrees = std::round(std::abs(rotation_deg) * 10.0) / 10.0;
    return sformat("CT+TRUNSINGLE({},{});", positive ? counter_clockwise : clockwise, degrees);
}

double comxim_travel_s(double rotation_deg, double seconds_a_turn) {
    if (!std::isfinite(rotation_deg))
        return seconds_a_turn;
    return std::min(std::abs(rotation_deg), 360.0) * seconds_a_turn / 360.0;
}

double comxim_longest_s(double rotation_deg, std::optional<double> timed_speed_deg_s, double slowest_seconds_a_turn) {
    constexpr double spare = 1.5;
    const double slowest_model_s = spare * comxim_travel_s(rotation_deg, slowest_seconds_a_turn);
    if (!timed_speed_deg_s || *timed_speed_deg_s <= 0.0 || !std::isfinite(rotation_deg))
        return slowest_model_s;
    // Timed: half as long again as at its own slowest speed, and never less than the slowest model takes.
    return std::max(comxim_travel_s(rotation_deg, slowest_seconds_a_turn),
                    spare * std::min(std::abs(rotation_deg), 360.0) / *timed_speed_deg_s);
}

ComXimTurnTimes::ComXimTurnTimes(double fastest_seconds_a_turn) : fastest_seconds_a_turn_(fastest_seconds_a_turn) {}

bool ComXimTurnTimes::add(double rotation_deg, double seconds) {
    // A rotation shorter than the fastest table's sixth of a turn (2 s) is mostly the link's delay and the ramps: it
    // tells too little of the speed.
    const double least_timed_s = fastest_seconds_a_turn_ / 6.0;
    constexpr double least_timed_deg = 5.0;
    constexpr std::size_t kept = 16;
    const double rotation = std::abs(rotation_deg);
    if (!std::isfinite(rotation) || !std::isfinite(seconds) || rotation < least_timed_deg || seconds < least_timed_s)
        return false;
    seen_.push_back({std::min(rotation, 360.0), seconds});
    if (seen_.size() > kept)
        seen_.erase(seen_.begin());
    return true;
}

double ComXimTurnTimes::least_s(double rotation_deg) const {
    // Half of what the table showed: an end that came late on a busy link does not make the next rotation's true end
    // look early.
    constexpr double share = 0.5;
    const double rotation = std::isfinite(rotation_deg) ? std::min(std::abs(rotation_deg), 360.0) : 360.0;
    double least = comxim_travel_s(rotation, fastest_seconds_a_turn_);
    for (const Seen& seen : seen_) {
        // A rotation up to twice as long as one seen takes at least its share of that one's time, ramps included;
        // a longer one at least as long as that one.
        const double shown_s =
            rotation <= 2.0 * seen.rotation_deg ? seen.seconds * rotation / seen.rotation_deg : seen.seconds;
        least = std::max(least, share * shown_s);
    }
    return least;
}

std::optional<double> ComXimTurnTimes::slowest_deg_s() const {
    std::optional<double> slowest;
    for (const Seen& seen : seen_)
        slowest = std::min(slowest.value_or(seen.rotation_deg / seen.seconds), seen.rotation_deg / seen.seconds);
    return slowest;
}

std::unique_ptr<RotationTable> connect_comxim(LinkOpener open, std::string link_name, project::ComXimSettings settings,
                                              double fastest_seconds_a_turn, WakeUp wake_up, const Clock& clock) {
    return std::make_unique<RotationTable>(
        RotationTableKind::ComXim, "korvel-comxim",
        [open = std::move(open), name = std::move(link_name), settings, fastest_seconds_a_turn,
         &clock](const WorkerEnds& ends, std::stop_token stop) mutable -> Phrase {
            PhraseResult<std::unique_ptr<ByteLink>> link = open(stop);
            if (!link && stop.stop_requested())
                return {};
            if (!link)
                return phrase("{} could not be opened: {}", "{} n'a pas pu être ouvert\u00a0: {}", name, link.error());
            return ComXimWorker(ends, std::move(stop), **link, name, settings, fastest_seconds_a_turn, clock).run();
        },
        std::move(wake_up));
}

} // namespace korvel::devices
