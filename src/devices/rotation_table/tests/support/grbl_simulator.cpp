#include "devices/rotation_table/tests/support/grbl_simulator.h"

#include "base/format.h"
#include "base/unicode.h"

#include <cmath>

namespace korvel::devices::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view banner = "\r\nGrbl 1.1h ['$' for help]\r\n";

/// The number after a letter of a G-code line, if it has one.
std::optional<double> word_value(std::string_view line, char letter) {
    const std::size_t at = line.find(letter);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::size_t end = line.find_first_not_of("0123456789.-+", at + 1);
    return parse_double(line.substr(at + 1, end == std::string_view::npos ? end : end - at - 1));
}

} // namespace

GrblSimulator::GrblSimulator(Options options)
    : options_(options), alarmed_(options.alarmed), thread_([this](std::stop_token stop) { run(stop); }) {}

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

double GrblSimulator::position_deg() const {
    const std::scoped_lock lock(mutex_);
    return machine_x_ - work_offset_x_;
}

void GrblSimulator::run(std::stop_token stop) {
    bool was_open = false;
    std::string partial;
    auto last = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        const bool open = terminal_.opened();
        if (open && !was_open && options_.greets) {
            // A board resets when its port opens, and greets once it has started.
            std::this_thread::sleep_for(100ms);
            terminal_.write(banner);
            if (alarmed_)
                terminal_.write("[MSG:'$H'|'$X' to unlock]\r\n");
        }
        was_open = open;
        const std::string bytes = terminal_.read(10ms);
        const auto now = std::chrono::steady_clock::now();
        advance(std::chrono::duration<double>(now - last).count());
        last = now;
        if (!options_.greets)
            continue;
        for (const char c : bytes) {
            if (c == '?') {
                terminal_.write(status() + "\r\n");
            } else if (c == '\x18') {
                terminal_.write(banner);
            } else if (c == '\n' || c == '\r') {
                if (!partial.empty())
                    take_line(std::exchange(partial, {}));
            } else {
                partial += c;
            }
        }
    }
}

void GrblSimulator::take_line(const std::string& line) {
    std::string reply = "ok";
    {
        const std::scoped_lock lock(mutex_);
        lines_.push_back(line);
        const std::string upper = to_upper(line);
        if (upper == "$X") {
            alarmed_ = false;
            reply = "[MSG:Caution: Unlocked]\r\nok";
        } else if (alarmed_ && upper.starts_with("G")) {
            reply = "error:9";
        } else if (upper.starts_with("G92")) {
            work_offset_x_ = machine_x_ - word_value(upper, 'X').value_or(0.0);
        } else if (upper.starts_with("G1") || upper.starts_with("G0")) {
            if (const std::optional<double> x = word_value(upper, 'X')) {
                targets_.push_back(*x);
                target_x_ = *x + work_offset_x_;
            }
            feed_deg_per_s_ = word_value(upper, 'F').value_or(360.0) / 60.0;
        } else if (!upper.starts_with("G90")) {
            reply = "error:20";
        }
    }
    terminal_.write(reply + "\r\n");
}

void GrblSimulator::advance(double elapsed_s) {
    const std::scoped_lock lock(mutex_);
    const double step = feed_deg_per_s_ * options_.time_scale * elapsed_s;
    const double left = target_x_ - machine_x_;
    machine_x_ = std::abs(left) <= step ? target_x_ : machine_x_ + std::copysign(step, left);
}

std::string GrblSimulator::status() const {
    const std::scoped_lock lock(mutex_);
    const std::string_view state = alarmed_ ? "Alarm" : machine_x_ != target_x_ ? "Run" : "Idle";
    return sformat("<{}|MPos:{:.3},0.000,0.000|FS:0,0|WCO:{:.3},0.000,0.000>", state, machine_x_, work_offset_x_);
}

} // namespace korvel::devices::testing
