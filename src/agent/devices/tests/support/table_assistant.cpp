#include "agent/devices/tests/support/table_assistant.h"

#include "base/tests/support/test_clocks.h"
#include "engine/tests/support/loudspeakers.h"
#include "tests/support/threads.h"

#include <gmock/gmock.h>

#include <cmath>

namespace korvel::agent::table_testing {

using devices::testing::ComXimSimulator;
using devices::testing::GrblSimulator;
using devices::testing::TicSimulator;
using namespace std::chrono_literals;

std::string text_of(const Reply& reply) {
    return reply ? *reply : reply.error();
}

TableAssistant::TableAssistant(std::string port_path) {
    open(engine::fixtures::loudspeaker({project::new_driver(0)}));
    table_hardware.list_ports = [path = std::move(port_path)] {
        return std::vector<devices::TablePort>{{"Table", path, devices::PortKind::Serial}};
    };
    table_hardware.rules_installed = [] { return true; };
    windows.speaker_ir_windows[0].capture.sweep_params.duration_seconds = 1.0;
}

void TableAssistant::connect(std::string_view controller) {
    const std::string connected =
        ok("set_turntable", sformat(R"({{"connect": true, "controller": "{}"}})", controller));
    ASSERT_THAT(connected, ::testing::StartsWith("Done: ")) << connected;
}

std::shared_ptr<Channel<Reply>> TableAssistant::post(std::string_view tool) {
    auto replies = std::make_shared<Channel<Reply>>();
    pump.inbox()->send({{.client = "Claude", .tool = std::string(tool), .params = json("{}")}, ReplySender(replies)});
    return replies;
}

Reply TableAssistant::reply_of(const std::shared_ptr<Channel<Reply>>& replies) {
    std::optional<Reply> reply;
    app::repeat_until([&] {
        window_frame();
        reply = replies->try_receive();
        time.advance(1ms);
        return reply.has_value();
    });
    return *reply;
}

Reply TableAssistant::move(double angle_deg, std::function<void()> meanwhile) {
    const Reply asked = call("move_turntable", sformat(R"({{"angle": {}}})", angle_deg));
    EXPECT_THAT(text_of(asked), ::testing::StartsWith("asked: "));
    while_waiting = std::move(meanwhile);
    Reply reply = allow();
    while_waiting = {};
    return reply;
}

TableAssistant::HaltedMove TableAssistant::move_and_halt(double angle_deg, const std::function<bool()>& halt_now) {
    std::shared_ptr<Channel<Reply>> halt;
    Reply moved = move(angle_deg, [&] {
        if (!halt && halt_now())
            halt = post("halt_turntable");
    });
    if (!halt)
        return {std::move(moved), fail("never halted")};
    Reply stopped = reply_of(halt);
    return {std::move(moved), std::move(stopped)};
}

void TableAssistant::let_reports_land() {
    const auto until = std::chrono::steady_clock::now() + 500ms;
    app::repeat_until([&] {
        frame();
        return std::chrono::steady_clock::now() > until;
    });
}

void TableAssistant::expect_at(const std::function<double()>& table_deg) {
    const testing_support::WaitLimit limit(10s);
    app::repeat_until([&] {
        frame();
        return std::abs(rotation_table.position_deg - table_deg()) <= 0.05 || limit.passed();
    });
    EXPECT_NEAR(rotation_table.position_deg, table_deg(), 0.05);
}

void TimeOfTheTable::operator()() {
    const testing_support::WaitLimit limit(2ms);
    while (table_elapsed() < application_elapsed() && !limit.passed())
        std::this_thread::sleep_for(100us);
    if (const Duration ahead = table_elapsed() - application_elapsed(); ahead > Duration::zero())
        application_.advance(ahead);
}

void FramesOnTheClock::operator()() {
    const std::function<bool()> never = [] { return false; };
    runner_.wait_until(clock_start_ + (application_.now() - application_start_) + step_, never);
    if (const Duration behind = (clock_.now() - clock_start_) - (application_.now() - application_start_);
        behind > Duration::zero())
        application_.advance(behind);
}

namespace {

GrblSimulator::Options faster(GrblSimulator::Options options, const Clock& clock) {
    options.time_scale = 20.0;
    options.clock = &clock;
    return options;
}

ComXimSimulator::Options on(ComXimSimulator::Options options, const Clock& clock) {
    options.clock = &clock;
    return options;
}

} // namespace

GrblOnItsPort::GrblOnItsPort(GrblSimulator::Options options, const Clock& clock)
    : board(faster(options, clock)), assistant(board.path()) {
    assistant.table_hardware.clock = &clock;
    assistant.connect("grbl");
}

namespace {

GrblSimulator::Options faster_on_a_line(GrblSimulator::Options options, const LockstepClock& clock) {
    options.time_scale = 20.0;
    options.lockstep = &clock;
    return options;
}

} // namespace

GrblOnItsLine::GrblOnItsLine(GrblSimulator::Options options)
    : board(faster_on_a_line(options, clock)), assistant(board.path()) {
    assistant.table_hardware.clock = &clock;
    assistant.table_hardware.open_serial = [this](const std::string&,
                                                  std::uint32_t) -> PhraseResult<std::unique_ptr<devices::ByteLink>> {
        return board.open_line();
    };
    assistant.connect("grbl");
}

ComXimAssistant::ComXimAssistant(const ComXimSimulator& table) : TableAssistant(table.address()) {
    table_hardware.comxim_fastest_seconds_a_turn = table.hardware().comxim_fastest_seconds_a_turn;
    settings.rotation_table_comxim.speed = 40;
    connect("comxim");
}

ComXimOnItsWifi::ComXimOnItsWifi(ComXimSimulator::Options options, const Clock& clock)
    : table(on(options, clock)), assistant("/dev/no-port") {
    assistant.table_hardware.clock = &clock;
    assistant.table_hardware.comxim_fastest_seconds_a_turn = table.hardware().comxim_fastest_seconds_a_turn;
    assistant.settings.rotation_table_comxim.speed = 40;
    assistant.settings.rotation_table_comxim.settling_s = 0.0F;
    const std::string connected = assistant.ok(
        "set_turntable",
        sformat(R"({{"connect": true, "comxim_wifi": true, "comxim_address": "127.0.0.1:{}"}})", table.port()));
    EXPECT_THAT(connected, ::testing::StartsWith("Done: ")) << connected;
}

namespace {

ComXimSimulator::Options on_a_line(ComXimSimulator::Options options, const LockstepClock& clock) {
    options.link = ComXimSimulator::Link::Line;
    options.lockstep = &clock;
    return options;
}

} // namespace

ComXimOnItsLine::ComXimOnItsLine(ComXimSimulator::Options options)
    : table(on_a_line(options, clock)), assistant("/dev/ttyS-line") {
    assistant.table_hardware.clock = &clock;
    assistant.table_hardware.comxim_fastest_seconds_a_turn = table.hardware().comxim_fastest_seconds_a_turn;
    assistant.table_hardware.open_serial = [this](const std::string&,
                                                  std::uint32_t) -> PhraseResult<std::unique_ptr<devices::ByteLink>> {
        return table.open_line();
    };
    assistant.settings.rotation_table_comxim.speed = 40;
    assistant.connect("comxim");
}

namespace {

constexpr std::int32_t tic_min_steps = -3200;
constexpr std::int32_t tic_max_steps = 3200;

TicSimulator::Options on(TicSimulator::Options options, const Clock& clock) {
    options.clock = &clock;
    return options;
}

} // namespace

TicOnItsUsb::TicOnItsUsb(TicSimulator::Options options, const Clock& clock)
    : tic(on(options, clock)), assistant("/dev/no-port") {
    assistant.table_hardware.clock = options.lockstep ? &tic.worker_clock() : &clock;
    assistant.table_hardware.list_ports = [] {
        return std::vector<devices::TablePort>{{"Pololu Tic T825", "usb:1-2", devices::PortKind::PololuTic}};
    };
    assistant.table_hardware.open_tic =
        [this](const devices::TablePort&) -> PhraseResult<std::unique_ptr<devices::UsbTransport>> {
        return tic.transport();
    };
    assistant.settings.rotation_table_tic_min = tic_min_steps;
    assistant.settings.rotation_table_tic_max = tic_max_steps;
    const std::string connected = assistant.ok("set_turntable", R"({"connect": true})");
    EXPECT_THAT(connected, ::testing::StartsWith("Done: ")) << connected;
}

namespace {

TicSimulator::Options in_lockstep(TicSimulator::Options options, const LockstepClock& clock) {
    options.lockstep = &clock;
    return options;
}

} // namespace

TicInLockstep::TicInLockstep(TicSimulator::Options options) : connected(in_lockstep(options, clock)) {}

double TicOnItsUsb::angle_deg() const {
    return devices::tic_angle_deg(tic.position(), tic_min_steps, tic_max_steps);
}

} // namespace korvel::agent::table_testing
