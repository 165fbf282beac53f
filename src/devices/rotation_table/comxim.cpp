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
using Clock = std::chrono::steady_clock;

constexpr auto answer_wait = 3s;
constexpr auto read_slice = 20ms;
constexpr double arrived_deg = 0.05;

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
                 project::ComXimSettings settings, double seconds_a_turn)
        : LinkWorker(ends, std::move(stop), link), name_(std::move(name)), settings_(limited_comxim_settings(settings)),
          seconds_a_turn_(seconds_a_turn) {}

    Phrase run() {
        // The speed is given at each connection; a table kept at its own speed is asked to stay where it is.
        const std::string first = settings_.speed ? speed_command() : "CT+SETSTOP();";
        if (!write(first) || !answered())
            return phrase("The ComXim turntable did not answer on {}: check the port, or that the computer has joined "
                          "the table's Wi-Fi network.",
                          "La table tournante ComXim n'a pas répondu sur {}\u00a0: vérifiez le port, ou que "
                          "l'ordinateur a rejoint le réseau Wi-Fi de la table.",
                          name_);
        ends_.report(Ready{});
        ends_.report(Position{0.0F});
        ends_.report(Moving{false});
        while (!stop_.stop_requested()) {
            for (const TableCommand& command : ends_.commands->drain())
                if (const Status sent = carry_out(command); !sent)
                    return lost(sent.error());
            if (ends_.commands->exhausted())
                break;
            Result<std::string> bytes = link_.read(read_slice);
            if (!bytes)
                return lost(bytes.error());
            for (const std::string& reply : replies_.add(*bytes))
                take_reply(reply);
            if (replies_.take_heartbeats() > 0)
                if (const Status answered = answer_heartbeat(); !answered)
                    return lost(answered.error());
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
        if (Clock::now() - last_heartbeat_ < keep_alive_after)
            return {};
        last_heartbeat_ = Clock::now();
        return link_.write("#");
    }

    bool answered() {
        const auto deadline = Clock::now() + answer_wait;
        while (Clock::now() < deadline && !stop_.stop_requested()) {
            Result<std::string> bytes = link_.read(read_slice);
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
            settings_ = limited_comxim_settings(apply->settings);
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
        const double least_s = comxim_travel_s(rotation, seconds_a_turn_);
        turn_started_ = Clock::now();
        least_end_ = *turn_started_ + from_seconds(least_s);
        deadline_ = *turn_started_ + from_seconds(least_s + settings_.timeout_margin_s);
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

    /// The end of a rotation. The table cannot be asked where it stands, so an end sooner than the least time that
    /// the rotation takes is not this rotation's: the end of an earlier one, late, or a word of the table's own. Korvel
    /// waits for the right one, and past the deadline takes the angle as unknown.
    void take_end() {
        if (target_deg_ && least_end_ && Clock::now() < *least_end_) {
            const double after_s = to_seconds(Clock::now() - turn_started_.value_or(Clock::now()));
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
        if (target_deg_)
            angle_deg_ = *std::exchange(target_deg_, std::nullopt);
        deadline_.reset();
        least_end_.reset();
        ends_.report(Position{static_cast<float>(angle_deg_)});
        ends_.report(Moving{false});
    }

    void take_reply(std::string_view reply) {
        if (is_answer(reply))
            return take_answer(reply);
        if (reply == "CR+EVENT=TB_END") {
            take_end();
        } else if (reply == "CR+EVENT=TB_PAUSE") {
            if (target_deg_)
                lose_angle();
            deadline_.reset();
            least_end_.reset();
            ends_.report(Moving{false});
        } else {
            ends_.report(Notice{NoticeKind::Plain, phrase("The ComXim turntable said \"{}\".",
                                                          "La table tournante ComXim a dit «\u00a0{}\u00a0».", reply)});
        }
    }

    void check_deadline() {
        if (!deadline_ || Clock::now() < *deadline_)
            return;
        deadline_.reset();
        ends_.report(Fault{phrase("The ComXim turntable did not say that its rotation to {:.1}° ended.",
                                  "La table tournante ComXim n'a pas signalé la fin de sa rotation vers {:.1}°.",
                                  target_deg_.value_or(angle_deg_)),
                           true});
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
    double seconds_a_turn_;
    ReplyReader replies_;
    static constexpr std::size_t longest_unanswered = 16;
    std::deque<std::string> unanswered_; ///< The commands sent, oldest first, that wait for their answer.
    double angle_deg_ = 0.0;             ///< Counted from where the table stood when connected.
    bool angle_known_ = true;
    std::optional<double> target_deg_;
    std::optional<Clock::time_point> turn_started_;
    std::optional<Clock::time_point> least_end_; ///< No end of the rotation under way comes sooner.
    std::optional<Clock::time_point> deadline_;
    Clock::time_point last_heartbeat_;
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

std::unique_ptr<RotationTable> connect_comxim(LinkOpener open, std::string link_name, project::ComXimSettings settings,
                                              double seconds_a_turn, WakeUp wake_up) {
    return std::make_unique<RotationTable>(
        RotationTableKind::ComXim, "korvel-comxim",
        [open = std::move(open), name = std::move(link_name), settings,
         seconds_a_turn](const WorkerEnds& ends, std::stop_token stop) mutable -> Phrase {
            PhraseResult<std::unique_ptr<ByteLink>> link = open(stop);
            if (!link && stop.stop_requested())
                return {};
            if (!link)
                return phrase("{} could not be opened: {}", "{} n'a pas pu être ouvert\u00a0: {}", name, link.error());
            return ComXimWorker(ends, std::move(stop), **link, name, settings, seconds_a_turn).run();
        },
        std::move(wake_up));
}

} // namespace korvel::devices
