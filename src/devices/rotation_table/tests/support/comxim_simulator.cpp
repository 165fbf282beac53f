#include "devices/rotation_table/tests/support/comxim_simulator.h"

#include "base/descriptor.h"
#include "base/format.h"
#include "base/unicode.h"

#include <arpa/inet.h>
#include <cmath>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel::devices::testing {
namespace {

using namespace std::chrono_literals;

int loopback_listener(std::uint16_t& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("no listener on the loopback");
    port = ntohs(address.sin_port);
    return listener;
}

std::string read_from(const Descriptor& socket, std::chrono::milliseconds timeout, bool& closed) {
    pollfd entry{socket.get(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0)
        return {};
    std::string bytes;
    const Result<std::size_t> got = socket.read_some(bytes, 512);
    closed = !got || *got == 0;
    return bytes;
}

} // namespace

ComXimSimulator::ComXimSimulator(Options options) : options_(options) {
    if (options.link == Link::Line) {
        if (!options.lockstep)
            throw std::logic_error("a table on a line inside the process runs on a lockstep clock");
        options_.clock = options.lockstep;
        line_.emplace(*options.lockstep);
        line_runner_.emplace(*options.lockstep);
    } else if (options.link == Link::Tcp) {
        listener_ = loopback_listener(port_);
    } else {
        terminal_.emplace();
    }
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

ComXimSimulator::~ComXimSimulator() {
    thread_.request_stop();
    thread_.join();
    if (listener_ >= 0)
        ::close(listener_);
}

std::string ComXimSimulator::address() const {
    return terminal_ ? terminal_->path() : "127.0.0.1";
}

TableHardware ComXimSimulator::hardware() const {
    TableHardware hardware = TableHardware::system();
    hardware.comxim_fastest_seconds_a_turn = comxim_fastest_seconds_a_turn / options_.time_scale;
    return hardware;
}

std::unique_ptr<ByteLink> ComXimSimulator::open_line() {
    return line_->open_korvel_end();
}

std::vector<double> ComXimSimulator::turns() const {
    const std::scoped_lock lock(mutex_);
    return turns_;
}

std::vector<std::string> ComXimSimulator::commands() const {
    const std::scoped_lock lock(mutex_);
    return commands_;
}

double ComXimSimulator::angle_deg() const {
    const std::scoped_lock lock(mutex_);
    return angle_deg_;
}

bool ComXimSimulator::turning() const {
    const std::scoped_lock lock(mutex_);
    return turning_;
}

std::size_t ComXimSimulator::heard_heartbeats() const {
    const std::scoped_lock lock(mutex_);
    return heard_heartbeats_;
}

std::size_t ComXimSimulator::heartbeats() const {
    const std::scoped_lock lock(mutex_);
    return heartbeats_;
}

std::size_t ComXimSimulator::lapses() const {
    const std::scoped_lock lock(mutex_);
    return lapses_;
}

std::vector<double> ComXimSimulator::ends_said_at_deg() const {
    const std::scoped_lock lock(mutex_);
    return ends_said_at_deg_;
}

std::vector<Instant> ComXimSimulator::own_ends_at() const {
    const std::scoped_lock lock(mutex_);
    return own_ends_at_;
}

std::optional<Instant> ComXimSimulator::event_at() const {
    const std::scoped_lock lock(mutex_);
    return event_at_;
}

void ComXimSimulator::run(std::stop_token stop) {
    if (line_) {
        serve(
            stop,
            [&](std::chrono::milliseconds timeout) { return line_->read_controller_end(*line_runner_, timeout, stop); },
            [&](std::string_view bytes) { line_->write_controller_end(bytes); });
        line_->hang_up();
        line_runner_.reset();
        return;
    }
    if (terminal_) {
        serve(
            stop, [&](std::chrono::milliseconds timeout) { return terminal_->read(timeout); },
            [&](std::string_view bytes) { terminal_->write(bytes); });
        return;
    }
    while (!stop.stop_requested()) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0)
            continue;
        const Descriptor client(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        bool closed = false;
        serve(
            stop,
            [&](std::chrono::milliseconds timeout) {
                std::string bytes = read_from(client, timeout, closed);
                const std::scoped_lock lock(mutex_);
                lost_ = lost_ || closed;
                return bytes;
            },
            [&](std::string_view bytes) { (void)client.write_all(bytes); });
    }
}

void ComXimSimulator::serve(std::stop_token stop, const std::function<std::string(std::chrono::milliseconds)>& read,
                            const std::function<void(std::string_view)>& write) {
    const Clock& clock = *options_.clock;
    std::string partial;
    auto last = clock.now();
    auto heard = last;
    auto next_heartbeat = last + 1s;
    bool gone = false;
    bool heard_any = false;
    const auto say = [&](std::string_view text) {
        if (!silent_)
            write(text);
    };
    const auto reply = [&](std::string_view text) { say(options_.before_replies + std::string(text)); };
    while (!stop.stop_requested()) {
        const std::string bytes = read(10ms);
        for (const char c : bytes) {
            // The terminal's heartbeat, between its commands; only a "#" ends the table's lost heartbeat.
            if (c == '#' && partial.empty()) {
                const std::scoped_lock lock(mutex_);
                ++heard_heartbeats_;
                heard = clock.now();
                gone = false;
                heard_any = true;
                continue;
            }
            if (c != ';') {
                partial += c;
                continue;
            }
            heard = clock.now();
            heard_any = true;
            const bool was_turning = turning();
            reply(take_command(std::exchange(partial, {})));
            // A rotation turns from when it was heard, not from the last step before.
            if (!was_turning && turning())
                last = clock.now();
        }
        const auto now = clock.now();
        if (options_.heartbeat && now >= next_heartbeat) {
            next_heartbeat += 1s;
            // Counted before it goes: a test that waits on Korvel hearing it finds it counted.
            {
                const std::scoped_lock lock(mutex_);
                ++heartbeats_;
                if (heard_any && now - heard > 3s && !std::exchange(gone, true))
                    ++lapses_;
            }
            say(gone ? "###" : "#");
        }
        const double table_s = options_.time_scale * std::chrono::duration<double>(now - last).count();
        last = now;
        const std::scoped_lock lock(mutex_);
        if (lost_)
            return; // As a table whose Wi-Fi went away: the connection is dropped, and a new one is taken.
        if (!turning_) {
            if (stray_end_in_s_ && (*stray_end_in_s_ -= table_s) <= 0.0) {
                stray_end_in_s_.reset();
                ends_said_at_deg_.push_back(angle_deg_);
                event_at_ = options_.clock->now();
                reply("CR+EVENT=TB_END;");
            }
            continue;
        }
        const double from = angle_deg_;
        turn_time_s_ += table_s;
        // Half of its fixed cost before it turns, half after it stands at its target.
        const double turned_deg = options_.degrees_per_s * std::max(0.0, turn_time_s_ - options_.fixed_cost_s / 2.0);
        const double rotation_deg = target_deg_ - turn_from_deg_;
        angle_deg_ = std::abs(rotation_deg) <= turned_deg ? target_deg_
                                                          : turn_from_deg_ + std::copysign(turned_deg, rotation_deg);
        if (options_.lost_at_deg && std::min(from, angle_deg_) <= *options_.lost_at_deg &&
            *options_.lost_at_deg <= std::max(from, angle_deg_)) {
            options_.lost_at_deg.reset();
            lost_ = true;
            event_at_ = options_.clock->now();
            return;
        }
        if (options_.silent_at_deg && std::min(from, angle_deg_) <= *options_.silent_at_deg &&
            *options_.silent_at_deg <= std::max(from, angle_deg_)) {
            options_.silent_at_deg.reset();
            silent_ = true;
            event_at_ = options_.clock->now();
        }
        if (options_.paused_at_deg && std::min(from, angle_deg_) <= *options_.paused_at_deg &&
            *options_.paused_at_deg <= std::max(from, angle_deg_) && *options_.paused_at_deg != target_deg_) {
            angle_deg_ = *std::exchange(options_.paused_at_deg, std::nullopt);
            turning_ = false;
            event_at_ = options_.clock->now();
            reply("CR+EVENT=TB_PAUSE;");
            continue;
        }
        const double takes_s = std::abs(turns_.back()) / options_.degrees_per_s + options_.fixed_cost_s;
        std::optional<double> early_after_s = options_.early_end_after_s;
        if (options_.early_end_at_share && turns_.size() > 1)
            early_after_s = *options_.early_end_at_share * takes_s;
        // A drawn share is said even when the rotation ends within the same step, just before its own end.
        const bool drawn = turns_.size() <= options_.early_end_shares.size();
        if (drawn)
            early_after_s = options_.early_end_shares[turns_.size() - 1] * takes_s;
        if (early_after_s && !early_end_said_ && turn_time_s_ >= *early_after_s && (drawn || turn_time_s_ < takes_s)) {
            early_end_said_ = true;
            ends_said_at_deg_.push_back(angle_deg_);
            event_at_ = options_.clock->now();
            reply("CR+EVENT=TB_END;");
        }
        if (angle_deg_ == target_deg_ && turn_time_s_ >= takes_s) {
            turning_ = false;
            ends_said_at_deg_.push_back(angle_deg_);
            own_ends_at_.push_back(options_.clock->now());
            stray_end_in_s_ = options_.stray_end_after_arrival_s;
            reply("CR+EVENT=TB_END;");
        }
    }
}

std::string ComXimSimulator::take_command(const std::string& command) {
    const std::scoped_lock lock(mutex_);
    commands_.push_back(command + ";");
    const std::string_view text = trim(command);
    if (text.starts_with("CT+TRUNSINGLE(") && text.ends_with(")")) {
        const std::vector<std::string_view> values = split(text.substr(14, text.size() - 15), ',');
        const std::optional<double> degrees = values.size() == 2 ? parse_double(values[1]) : std::nullopt;
        if (!degrees || (values[0] != "0" && values[0] != "1"))
            return "CR+ERR;";
        // The guide's answer to a command that the table does not carry out.
        if (options_.refuses_turns)
            return sformat("CR+ERR={};", *options_.refuses_turns);
        const double turn = values[0] == "1" ? *degrees : -*degrees;
        turns_.push_back(turn);
        turn_from_deg_ = angle_deg_;
        target_deg_ = angle_deg_ + turn;
        turning_ = true;
        turn_time_s_ = 0.0;
        early_end_said_ = false;
        stray_end_in_s_.reset();
        if (options_.lost_after_turns && turns_.size() >= *options_.lost_after_turns && !lost_) {
            lost_ = true;
            event_at_ = options_.clock->now();
        }
        return "CR+OK;";
    }
    if (text == "CT+SETSTOP()") {
        const bool was_turning = std::exchange(turning_, false);
        return was_turning ? "CR+OK;CR+EVENT=TB_PAUSE;" : "CR+OK;";
    }
    if (text == "CT+SETZERO()") {
        angle_deg_ = target_deg_ = turn_from_deg_ = 0.0;
        return "CR+OK;";
    }
    if (text.starts_with("CT+SETSPEED("))
        return "CR+OK;";
    return "CR+ERR;";
}

} // namespace korvel::devices::testing
