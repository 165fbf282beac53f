#include "devices/rotation_table/grbl.h"

#include "base/log.h"
#include "base/unicode.h"

#include <deque>

namespace korvel::devices {
namespace {

using namespace std::chrono_literals;

constexpr auto banner_wait = 4s; // A board resets when its port opens, and greets after about 2 s.
constexpr auto status_period = 200ms;
constexpr auto read_slice = 50ms;
constexpr char soft_reset = '\x18'; // Makes GRBL greet again.

std::optional<double> first_coordinate(std::string_view values) {
    return parse_double(split(values, ',').front());
}

bool is_move(std::string_view line) {
    const std::string upper = to_upper(trim(line));
    return upper.starts_with("G0") || upper.starts_with("G1");
}

class GrblWorker {
public:
    GrblWorker(const WorkerEnds& ends, std::stop_token stop, ByteLink& link, std::string port_name)
        : ends_(ends), stop_(std::move(stop)), link_(link), port_name_(std::move(port_name)) {}

    Phrase run() {
        if (Phrase refused = greet(); !refused.empty())
            return refused;
        ends_.report(Ready{});
        auto next_status = std::chrono::steady_clock::now();
        while (!stop_.stop_requested()) {
            for (TableCommand& command : ends_.commands->drain())
                if (Status sent = carry_out(command); !sent)
                    return lost(sent.error());
            if (ends_.commands->is_closed())
                return {};
            if (std::chrono::steady_clock::now() >= next_status) {
                next_status += status_period;
                if (Status asked = link_.write("?"); !asked)
                    return lost(asked.error());
            }
            Result<std::string> bytes = link_.read(read_slice);
            if (!bytes)
                return lost(bytes.error());
            for (const std::string& line : lines_.add(*bytes))
                take_line(line);
        }
        return {};
    }

private:
    /// Waits for the banner, once more after a soft reset; unlocks an alarm and sets absolute distances.
    Phrase greet() {
        bool greeted = wait_for([](std::string_view line) { return line.starts_with("Grbl"); }, banner_wait);
        if (!greeted && link_.write(std::string(1, soft_reset)))
            greeted = wait_for([](std::string_view line) { return line.starts_with("Grbl"); }, banner_wait);
        if (!greeted)
            return phrase("No GRBL controller answered on {} (check the port and the baud rate).",
                          "Aucun contrôleur GRBL n'a répondu sur {} (vérifiez le port et la vitesse en bauds).",
                          port_name_);
        std::optional<GrblStatus> status;
        if (link_.write("?"))
            wait_for([&](std::string_view line) { return (status = parse_grbl_status(line)).has_value(); }, 2s);
        if (status && status->state.starts_with("Alarm")) {
            log::info("[GRBL] {} is in alarm: unlocking it", port_name_);
            send_line("$X");
        }
        send_line("G90");
        return {};
    }

    /// Reads lines until one satisfies the test; false after the time-out or on a lost link.
    template <class Test>
    bool wait_for(Test test, std::chrono::steady_clock::duration timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline && !stop_.stop_requested()) {
            Result<std::string> bytes = link_.read(read_slice);
            if (!bytes)
                return false;
            for (const std::string& line : lines_.add(*bytes))
                if (test(line))
                    return true;
        }
        return false;
    }

    Status send_line(std::string_view line) {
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
            return link_.write("?");
        // GRBL has no stop of its own, and drives its motor itself.
        return {};
    }

    void take_line(std::string_view line) {
        if (std::optional<GrblStatus> status = parse_grbl_status(line))
            return take_status(*status);
        if (line == "ok" || line.starts_with("error:")) {
            std::string command = sent_.empty() ? std::string() : std::move(sent_.front());
            if (!sent_.empty())
                sent_.pop_front();
            if (line != "ok")
                ends_.report(
                    Notice{NoticeKind::Warning,
                           phrase("GRBL refused \"{}\" ({}).", "GRBL a refusé «\u00a0{}\u00a0» ({}).", command, line)});
            if (is_move(command)) {
                move_unconfirmed_ = false;
                if (line != "ok")
                    report_moving(false);
            }
            return;
        }
        if (line.starts_with("ALARM:"))
            ends_.report(Notice{NoticeKind::Error,
                                phrase("GRBL raised {}: it takes no move until it is unlocked ($X) or reset.",
                                       "GRBL a levé {}\u00a0: il n'accepte plus de mouvement avant d'être déverrouillé "
                                       "($X) ou réinitialisé.",
                                       line)});
    }

    void take_status(const GrblStatus& status) {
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
        if (!move_unconfirmed_ || !idle)
            report_moving(!idle && status.state != "Alarm");
    }

    void report_moving(bool moving) {
        if (moving == moving_)
            return;
        moving_ = moving;
        ends_.report(Moving{moving});
    }

    Phrase lost(std::string_view why) const {
        return phrase("The GRBL controller on {} was lost: {}.", "Le contrôleur GRBL sur {} a été perdu\u00a0: {}.",
                      port_name_, why);
    }

    const WorkerEnds& ends_;
    std::stop_token stop_;
    ByteLink& link_;
    std::string port_name_;
    LineReader lines_;
    std::deque<std::string> sent_; ///< The lines that wait for their "ok".
    double work_offset_x_ = 0.0;
    float position_deg_ = std::numeric_limits<float>::quiet_NaN();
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
    GrblStatus status{.state = std::string(split(fields.front(), ':').front())};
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
