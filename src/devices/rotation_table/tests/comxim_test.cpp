#include "devices/rotation_table/comxim.h"
#include "devices/rotation_table/connection.h"
#include "devices/rotation_table/tests/support/comxim_simulator.h"
#include "devices/rotation_table/tests/support/grbl_simulator.h"
#include "devices/rotation_table/tests/support/table_reports.h"
#include "tests/support/threads.h"

#include "base/descriptor.h"
#include "base/tests/support/wait_limit.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <span>
#include <variant>

namespace korvel::devices {
namespace {

using namespace std::chrono_literals;
using testing::ComXimSimulator;
using testing::LockstepTime;
using testing::TableTime;
using testing::TableWatch;

/// Connected on the machine's clock, or on the clock of `time`, which the table then runs on too.
std::unique_ptr<RotationTable> connect_to(const ComXimSimulator& table, project::ComXimSettings settings = {},
                                          TableTime* time = nullptr) {
    const TableConnection connection =
        table.port() ? TableConnection{ComXimWifiConnection{table.address(), table.port(), settings}}
                     : TableConnection{ComXimSerialConnection{table.address(), settings}};
    TableHardware hardware = table.hardware();
    if (time)
        hardware.clock = &time->clock;
    PhraseResult<std::unique_ptr<RotationTable>> connected =
        connect_rotation_table(connection, hardware, time ? time->reports.wake_up() : WakeUp{});
    EXPECT_TRUE(connected);
    return std::move(*connected);
}

std::unique_ptr<RotationTable> connect_to_address(const std::string& host, std::uint16_t port) {
    PhraseResult<std::unique_ptr<RotationTable>> connected =
        connect_rotation_table(ComXimWifiConnection{host, port, {}}, TableHardware::system(), {});
    EXPECT_TRUE(connected);
    return std::move(*connected);
}

TEST(ComXimTurnTimes, NoRotationEndsSoonerThanOnTheFastestTableOrThanThisTableShowed) {
    ComXimTurnTimes times;
    // 30° a second on the fastest table.
    EXPECT_DOUBLE_EQ(times.least_s(60.0), 2.0);
    EXPECT_DOUBLE_EQ(times.least_s(-720.0), 12.0);
    EXPECT_FALSE(times.slowest_deg_s());
    // Too short, or too soon, to tell the speed: the link's delay and the ramps.
    times.add(3.0, 10.0);
    times.add(60.0, 1.5);
    EXPECT_FALSE(times.slowest_deg_s());
    // 60° in 23.33 s, the slowest model's 140 s a turn: half of its share up to twice that rotation, half of its time
    // beyond, and the fastest table's where that is longer.
    times.add(-60.0, 70.0 / 3.0);
    EXPECT_NEAR(times.least_s(60.0), 35.0 / 3.0, 1e-12);
    EXPECT_NEAR(times.least_s(30.0), 35.0 / 6.0, 1e-12);
    EXPECT_NEAR(times.least_s(120.0), 70.0 / 3.0, 1e-12);
    EXPECT_NEAR(times.least_s(300.0), 35.0 / 3.0, 1e-12);
    EXPECT_NEAR(*times.slowest_deg_s(), 360.0 / 140.0, 1e-12);
    // A table whose every rotation costs 2 s on top of 6° a second: 60° in 12 s, 30° in 7 s. Its own end of any
    // rotation comes later than the least time, which refuses only what comes sooner than half its pace.
    times.clear();
    times.add(60.0, 12.0);
    times.add(30.0, 7.0);
    for (const double rotation : {5.0, 10.0, 45.0, 90.0, 180.0})
        EXPECT_LT(times.least_s(rotation), 2.0 + rotation / 6.0) << rotation << "°";
    times.clear();
    EXPECT_DOUBLE_EQ(times.least_s(60.0), 2.0);
}

TEST(ComXimCommands, TurnByTheirSignedDifferenceWithinAFullTurn) {
    EXPECT_EQ(comxim_turn_command(30.0, false), "CT+TRUNSINGLE(1,30);");
    EXPECT_EQ(comxim_turn_command(-12.5, false), "CT+TRUNSINGLE(0,12.5);");
    EXPECT_EQ(comxim_turn_command(30.0, true), "CT+TRUNSINGLE(0,30);");
    EXPECT_DOUBLE_EQ(comxim_travel_s(90.0), 35.0);
    EXPECT_DOUBLE_EQ(comxim_travel_s(720.0), 140.0);
    EXPECT_DOUBLE_EQ(comxim_travel_s(std::nan("")), 140.0);

    project::ComXimSettings wild{.speed = 200, .settling_s = std::nanf(""), .timeout_margin_s = 99.0F};
    const project::ComXimSettings limited = limited_comxim_settings(wild);
    EXPECT_EQ(limited.speed, 127);
    EXPECT_EQ(limited.settling_s, 1.0F);
    EXPECT_EQ(limited.timeout_margin_s, 60.0F);
}

class ComXimLinks : public ::testing::TestWithParam<ComXimSimulator::Link> {};

TEST_P(ComXimLinks, RelativeMovesAddUpToTheTargets) {
    // Each rotation times the next ones, and a busy machine's delay in reading an end counts in them as the table's
    // own time, scaled: ten times, on the clock of the waits, keeps it well inside the half that the times allow.
    TableTime time;
    ComXimSimulator simulator({.link = GetParam(), .time_scale = 10.0, .clock = &time.clock});
    const std::unique_ptr<RotationTable> table = connect_to(simulator, {.speed = 40}, &time);
    TableWatch watch(*table, &time.reports);
    ASSERT_TRUE(watch.until_ready());
    EXPECT_EQ(simulator.commands().front(), "CT+SETSPEED(40);");

    for (const float target : {10.0F, 30.0F, -20.0F, 0.0F}) {
        table->send(GoToAngle{target});
        ASSERT_TRUE(watch.until([&] { return !watch.moving && watch.position_deg == target; })) << target;
        EXPECT_NEAR(simulator.angle_deg(), target, 1e-9);
    }
    EXPECT_EQ(simulator.turns(), (std::vector<double>{10.0, 20.0, -50.0, 20.0}));
    EXPECT_TRUE(watch.faults.empty());
}

TEST_P(ComXimLinks, AnAngleBeyondHalfATurnIsBroughtBack) {
    TableTime time;
    ComXimSimulator simulator({.link = GetParam(), .time_scale = 100.0, .clock = &time.clock});
    const std::unique_ptr<RotationTable> table = connect_to(simulator, {}, &time);
    TableWatch watch(*table, &time.reports);
    ASSERT_TRUE(watch.until_ready());
    table->send(GoToAngle{270.0F});
    ASSERT_TRUE(watch.until([&] { return !watch.moving && watch.position_deg == -90.0F; }));
    EXPECT_EQ(simulator.turns(), std::vector<double>{-90.0});
}

INSTANTIATE_TEST_SUITE_P(OverTcpAndASerialPort, ComXimLinks,
                         ::testing::Values(ComXimSimulator::Link::Tcp, ComXimSimulator::Link::SerialPort));

TEST(ComXim, AStandingTableHearsItsTerminalsHeartbeatWhateverItsSpeed) {
    // Its own speed (no command at all once connected), and a speed that Korvel gives it.
    for (const std::optional<std::uint8_t> speed : {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{40}}) {
        SCOPED_TRACE(speed ? "a speed given" : "its own speed");
        ComXimSimulator simulator({.link = ComXimSimulator::Link::SerialPort});
        const std::unique_ptr<RotationTable> table = connect_to(simulator, {.speed = speed});
        TableWatch watch(*table);
        ASSERT_TRUE(watch.until_ready());
        const std::size_t commands = simulator.commands().size();
        // Over 3 s without a "#" or a command, the table would take Korvel for gone.
        const std::size_t beats = simulator.heartbeats();
        ASSERT_TRUE(watch.until([&] { return simulator.heartbeats() >= beats + 5; }, 15s));
        EXPECT_EQ(simulator.lapses(), 0U);
        EXPECT_GE(simulator.heard_heartbeats(), 3U);
        // The heartbeat is answered with a "#", not with a command that the table would have to carry out.
        EXPECT_EQ(simulator.commands().size(), commands);
        EXPECT_TRUE(watch.faults.empty());
    }
}

TEST(ComXim, AReplyWhoseEndWasLostHidesNotTheNextOne) {
    // Before each reply, one that lost its ";" on the line, then more noise than any reply holds.
    ComXimSimulator simulator({.time_scale = 100.0, .before_replies = "CR+EVENT=TB_" + std::string(300, '~')});
    const std::unique_ptr<RotationTable> table = connect_to(simulator, {.speed = 40});
    TableWatch watch(*table);
    ASSERT_TRUE(watch.until_ready());
    table->send(GoToAngle{30.0F});
    ASSERT_TRUE(watch.until([&] { return !watch.moving && watch.position_deg == 30.0F; }));
    EXPECT_TRUE(watch.faults.empty());
    EXPECT_TRUE(watch.notices.empty());
}

TEST(ComXim, IsReadyOnlyOnceItHasToldWhereItStands) {
    // Whoever takes the reports in at the moment the table is ready, even in the middle of the connection's first
    // reports, finds where it stands and that it stands: a rotation's end counted from then is that rotation's own.
    ComXimSimulator simulator({.time_scale = 10.0});
    const std::unique_ptr<RotationTable> table = connect_to(simulator);
    TableWatch watch(*table);
    ASSERT_TRUE(watch.until_ready());
    const auto ready = std::ranges::find_if(
        watch.all, [](const TableReport& report) { return std::holds_alternative<Ready>(report); });
    ASSERT_NE(ready, watch.all.end());
    const std::span before(watch.all.begin(), ready);
    EXPECT_TRUE(std::ranges::any_of(before, [](const TableReport& report) {
        const auto* at = std::get_if<Position>(&report);
        return at != nullptr && at->angle_deg == 0.0F;
    }));
    EXPECT_TRUE(std::ranges::any_of(before, [](const TableReport& report) {
        const auto* now = std::get_if<Moving>(&report);
        return now != nullptr && !now->moving;
    }));
    EXPECT_EQ(watch.stop_reports.size(), 1U);
}

TEST(ComXim, ALostLinkIsAFaultThatEndsTheConnection) {
    ComXimSimulator simulator({.time_scale = 10.0, .lost_after_turns = 1});
    const std::unique_ptr<RotationTable> table = connect_to(simulator);
    TableWatch watch(*table);
    ASSERT_TRUE(watch.until_ready());
    table->send(GoToAngle{90.0F});
    ASSERT_TRUE(watch.until([&] { return watch.closed.has_value(); }));
    ASSERT_EQ(watch.faults.size(), 1U);
    EXPECT_TRUE(watch.faults.front().en.starts_with("The link to the ComXim turntable (127.0.0.1:"))
        << watch.faults.front().en;
    EXPECT_EQ(watch.faults.front().en, watch.closed->en);
}

/// A port on the loopback that answers no one: its only place in the queue is taken, so new connections wait.
class UnansweredPort {
public:
    UnansweredPort() {
        sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
        socklen_t size = sizeof address;
        const auto* any = reinterpret_cast<sockaddr*>(&address);
        if (::bind(listener_.get(), any, size) != 0 || ::listen(listener_.get(), 0) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            ::connect(queued_.get(), any, size) != 0)
            throw std::runtime_error("no loopback port");
        port_ = ntohs(address.sin_port);
    }

    std::uint16_t port() const { return port_; }

private:
    Descriptor listener_{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    Descriptor queued_{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    std::uint16_t port_ = 0;
};

TEST(ComXim, ClosingWhileTheTableDoesNotAnswerTheConnectionReturnsAtOnce) {
    const UnansweredPort port;
    // The connection would wait up to 5 s for its answer.
    std::unique_ptr<RotationTable> table = connect_to_address("127.0.0.1", port.port());
    std::this_thread::sleep_for(300ms);
    const auto closing = std::chrono::steady_clock::now();
    table.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 2s);
}

TEST(ComXim, IsReachedByItsHostName) {
    ComXimSimulator simulator({.time_scale = 100.0});
    const std::unique_ptr<RotationTable> table = connect_to_address("localhost", simulator.port());
    TableWatch watch(*table);
    EXPECT_TRUE(watch.until_ready()) << (watch.closed ? watch.closed->en : "");
}

TEST(ComXim, AStopEndsTheRotationWhereTheTableIs) {
    ComXimSimulator simulator({.time_scale = 2.0});
    const std::unique_ptr<RotationTable> table = connect_to(simulator);
    TableWatch watch(*table);
    ASSERT_TRUE(watch.until_ready());
    table->send(GoToAngle{90.0F});
    ASSERT_TRUE(watch.until([&] { return watch.moving; }));
    table->send(Halt{});
    ASSERT_TRUE(watch.until([&] { return !watch.moving && !watch.position_known; }));
    EXPECT_LT(simulator.angle_deg(), 90.0);
    ASSERT_EQ(watch.notices.size(), 1U);
    EXPECT_EQ(watch.notices.front().en, "The ComXim turntable stopped inside its rotation from 0.0° to 90.0°: it does "
                                        "not say where it stands, so its angle is unknown. Set 0° where it stands.");

    // Its commands include none that reads its angle: it is not turned again from a guess.
    table->send(GoToAngle{0.0F});
    ASSERT_TRUE(watch.until([&] { return !watch.faults.empty(); }));
    EXPECT_TRUE(watch.faults.front().en.starts_with("The ComXim turntable stopped inside a rotation"));
    EXPECT_EQ(simulator.turns(), std::vector<double>{90.0});

    // Its 0° set where it stands, it turns again from there.
    table->send(SetZero{});
    table->send(GoToAngle{-10.0F});
    ASSERT_TRUE(watch.until([&] { return watch.position_known && !watch.moving && watch.position_deg == -10.0F; }));
    EXPECT_EQ(simulator.turns().back(), -10.0);
    EXPECT_NEAR(simulator.angle_deg(), -10.0, 1e-9); // The table counts from its own zero, set there too.
}

struct ComXimMoveCase {
    std::string_view name;
    ComXimSimulator::Options table;
    std::string_view fault_starts; ///< Empty: the move arrives.
    bool angle_known;
    float ends_at_deg; ///< Where Korvel counts the table at the end, when it knows.
};

TEST(ComXim, AMoveEndsOnlyWhereTheTableIs) {
    const ComXimMoveCase cases[] = {
        // The guide's answer to a command that is not carried out: the rotation never began.
        {"refused",
         {.refuses_turns = 3},
         "The ComXim turntable refused the rotation to 60.0° (error 3): it did not turn, and stands at 0.0°.",
         true,
         0.0F},
        // 60° take 2 s on the fastest table: an end after 0.9 s is not this rotation's, whose own end follows. (Ends
        // that come later, but sooner than this table's own rotations take, are in ComXimSpeeds.)
        {"an end sooner than on the fastest table", {.early_end_after_s = 0.9}, "", true, 60.0F},
        // The table turns on, out of sight.
        {"link lost inside the rotation", {.lost_at_deg = 18.8}, "The link to the ComXim turntable (", false, 0.0F},
    };
    for (const ComXimMoveCase& each : cases) {
        SCOPED_TRACE(each.name);
        ComXimSimulator::Options options = each.table;
        options.time_scale = 10.0;
        ComXimSimulator simulator(options);
        const std::unique_ptr<RotationTable> table = connect_to(simulator, {.speed = 40});
        TableWatch watch(*table);
        ASSERT_TRUE(watch.until_ready());
        table->send(GoToAngle{60.0F});
        ASSERT_TRUE(watch.until([&] { return watch.moving || !watch.faults.empty(); }));
        // The early end must not end the move: Korvel follows it while the table still turns.
        ASSERT_TRUE(watch.until([&] { return !watch.moving || !watch.faults.empty(); }));
        if (each.fault_starts.empty()) {
            EXPECT_TRUE(watch.faults.empty()) << watch.faults.front().en;
            EXPECT_NEAR(simulator.angle_deg(), 60.0, 1e-9) << "the move ended while the table turned";
        } else {
            ASSERT_TRUE(watch.until([&] { return !watch.faults.empty(); }));
            EXPECT_THAT(watch.faults.front().en, ::testing::StartsWith(std::string(each.fault_starts)));
        }
        ASSERT_TRUE(watch.until([&] { return !watch.moving || watch.closed; }));
        EXPECT_EQ(watch.position_known, each.angle_known);
        if (each.angle_known) {
            EXPECT_EQ(watch.position_deg, each.ends_at_deg);
            EXPECT_NEAR(simulator.angle_deg(), each.ends_at_deg, 1e-9);
        }
    }
}

TEST(ComXim, AStrayEndLaterThanTheFastestTableIsTakenAndTheTableArrivesAgainAtItsOwn) {
    // Not timed yet, a stray end after 1 s of a 10° rotation on a table as slow as the slowest model (3.9 s) comes
    // later than the fastest table takes (0.33 s): nothing tells it from an arrival, so the move ends there. The
    // table's own end then says that it turned on: it arrives again, with no fault, where it stands.
    TableTime time;
    ComXimSimulator simulator({.link = ComXimSimulator::Link::SerialPort,
                               .degrees_per_s = 360.0 / comxim_seconds_a_turn,
                               .time_scale = 3.0,
                               .clock = &time.clock,
                               .early_end_after_s = 1.0});
    const std::unique_ptr<RotationTable> table = connect_to(simulator, {}, &time);
    TableWatch watch(*table, &time.reports);
    ASSERT_TRUE(watch.until_ready());
    table->send(GoToAngle{10.0F});
    ASSERT_TRUE(watch.until([&] { return watch.moving; }));
    ASSERT_TRUE(watch.until([&] { return !watch.moving || !watch.faults.empty() || watch.closed; }, 20s));
    EXPECT_TRUE(simulator.turning());
    ASSERT_TRUE(watch.until([&] { return !watch.late_arrival_reports.empty() || watch.closed; }, 20s));
    EXPECT_FALSE(simulator.turning());
    EXPECT_TRUE(watch.faults.empty()) << watch.faults.front().en;
    EXPECT_EQ(watch.position_deg, 10.0F);
    EXPECT_TRUE(watch.position_known);
    EXPECT_EQ(simulator.ends_said_at_deg().size(), 2U);
}

/// Connected on the simulated line of a table whose clock is `time`'s.
std::unique_ptr<RotationTable> connect_on_line(ComXimSimulator& table, LockstepTime& time,
                                               project::ComXimSettings settings = {}) {
    return connect_comxim(
        [&table](std::stop_token) -> PhraseResult<std::unique_ptr<ByteLink>> { return table.open_line(); }, "the line",
        settings, comxim_fastest_seconds_a_turn, time.reports.wake_up(), time.clock);
}

TEST(ComXimArrival, EveryMoveEndsAsTheTableSaysItsEndWhateverItsSpeedAndWhatWasTimedBefore) {
    // Tables at 2, 6, 10, 15 and 30° a second, and at the slowest model's own 2.6, at their own
    // pace on a clock that holds while the table or Korvel's worker is busy; fresh (each rotation the first of its
    // connection) or timed by a 90° rotation before. Rotations of 10° or more of a fresh table also say a stray end
    // sooner than the fastest table turns them, which must not end the move: a stale one just after the command, or one
    // 0.3 s into a rotation of 45° or more (a timed table's, sooner than half its pace, are in ComXimSpeeds). The move
    // ends within 0.5 s of the table's own end.
    constexpr double stale_end_after_s = 0.05;
    for (const double speed_deg_s : {2.0, 6.0, 10.0, 15.0, 30.0, 360.0 / comxim_seconds_a_turn})
        for (const bool timed : {false, true}) {
            SCOPED_TRACE(sformat("{:.1}°/s, {}", speed_deg_s, timed ? "timed by a 90° rotation" : "fresh"));
            std::unique_ptr<LockstepTime> time;
            std::unique_ptr<ComXimSimulator> simulator;
            std::unique_ptr<RotationTable> table;
            std::unique_ptr<TableWatch> watch;
            float at_deg = 0.0F;
            const auto connect = [&](std::optional<double> stray_end_after_s) {
                at_deg = 0.0F;
                watch.reset();
                table.reset();
                simulator.reset();
                time = std::make_unique<LockstepTime>();
                ComXimSimulator::Options options{
                    .link = ComXimSimulator::Link::Line, .degrees_per_s = speed_deg_s, .lockstep = &time->clock};
                options.early_end_after_s = stray_end_after_s;
                simulator = std::make_unique<ComXimSimulator>(options);
                table = connect_on_line(*simulator, *time);
                watch = std::make_unique<TableWatch>(*table, &time->reports);
                ASSERT_TRUE(watch->until_ready());
            };
            const auto turn = [&](double rotation_deg) {
                at_deg += static_cast<float>(at_deg > 0.0F ? -rotation_deg : rotation_deg);
                const std::size_t ends_before = simulator->own_ends_at().size();
                const std::size_t stops_before = watch->stop_reports.size();
                table->send(GoToAngle{at_deg});
                // The clock runs as fast as the two threads let it: the move may be over before the test looks, and
                // only a stuck one waits this long.
                ASSERT_TRUE(watch->until(
                    [&] {
                        return watch->stop_reports.size() > stops_before || !watch->faults.empty() || watch->closed;
                    },
                    120s));
                ASSERT_FALSE(watch->closed) << watch->closed->en;
                ASSERT_TRUE(watch->faults.empty()) << watch->faults.front().en;
                ASSERT_EQ(simulator->own_ends_at().size(), ends_before + 1) << "the move ended before the table's end";
                const double cost_s =
                    to_seconds(time->reports.of(watch->stop_reports.back()) - simulator->own_ends_at().back());
                EXPECT_GE(cost_s, 0.0);
                EXPECT_LE(cost_s, 0.5) << rotation_deg << "°";
                EXPECT_EQ(watch->position_deg, at_deg);
                EXPECT_NEAR(simulator->angle_deg(), at_deg, 1e-4);
            };
            devices::testing::walk_arrival_rotations(timed, stale_end_after_s, connect, [&](double rotation_deg) {
                SCOPED_TRACE(sformat("{}°", rotation_deg));
                turn(rotation_deg);
                return !::testing::Test::HasFatalFailure();
            });
        }
}

/// What may happen to a table in its rotations, at a moment drawn at random.
enum class ComXimMishap : std::uint8_t { None, EarlyEnds, Silent, LinkLost, Stop };

std::string_view name_of(ComXimMishap mishap) {
    switch (mishap) {
    case ComXimMishap::None: return "nothing";
    case ComXimMishap::EarlyEnds: return "stray ends at 40 % of each rotation";
    case ComXimMishap::Silent: return "silent, heartbeat included";
    case ComXimMishap::LinkLost: return "link lost";
    case ComXimMishap::Stop: return "stopped from Korvel";
    }
    return {};
}

TEST(ComXimSpeeds, EveryMoveEndsAtItsTargetAndEveryMishapIsToldWithTheAngleTrueOrUnknown) {
    // Tables at 2, 6 and 30° a second (the slowest model turns at 2.6), ten times faster than real ones, with the
    // fastest table's least time scaled alike. Each turns to 40°, -20° and 60°; the mishap comes where the table first
    // passes an angle drawn at random, inside its first or its second rotation (a stop, inside the second).
    std::mt19937 random(67);
    for (const double speed_deg_s : {2.0, 6.0, 30.0})
        for (const ComXimMishap mishap : {ComXimMishap::None, ComXimMishap::EarlyEnds, ComXimMishap::Silent,
                                          ComXimMishap::LinkLost, ComXimMishap::Stop}) {
            const double at_deg = std::uniform_real_distribution<double>(-15.0, 35.0)(random);
            SCOPED_TRACE(sformat("{}°/s, {} at {:.1}°", speed_deg_s, name_of(mishap), at_deg));
            // A link lost is a Wi-Fi connection that drops; on a serial port it would be a table that falls silent.
            TableTime time;
            ComXimSimulator::Options options{.link = mishap == ComXimMishap::LinkLost
                                                         ? ComXimSimulator::Link::Tcp
                                                         : ComXimSimulator::Link::SerialPort,
                                             .degrees_per_s = speed_deg_s,
                                             .time_scale = 10.0,
                                             .clock = &time.clock};
            if (mishap == ComXimMishap::EarlyEnds)
                options.early_end_at_share = 0.4;
            if (mishap == ComXimMishap::Silent)
                options.silent_at_deg = at_deg;
            if (mishap == ComXimMishap::LinkLost)
                options.lost_at_deg = at_deg;
            ComXimSimulator simulator(options);
            const std::unique_ptr<RotationTable> table = connect_to(simulator, {}, &time);
            TableWatch watch(*table, &time.reports);
            ASSERT_TRUE(watch.until_ready());
            // Its heartbeat heard: from then on, a silence is its fault.
            ASSERT_TRUE(watch.until([&] { return simulator.heard_heartbeats() > 0; }));
            for (const float target : {40.0F, -20.0F, 60.0F}) {
                table->send(GoToAngle{target});
                ASSERT_TRUE(watch.until([&] { return watch.moving; }));
                if (mishap == ComXimMishap::Stop && target == -20.0F) {
                    ASSERT_TRUE(watch.until([&] { return simulator.angle_deg() <= at_deg; }, 30s));
                    table->send(Halt{});
                }
                ASSERT_TRUE(watch.until([&] { return !watch.moving || !watch.faults.empty() || watch.closed; }, 60s));
                if (!watch.faults.empty() || !watch.position_known)
                    break;
                // Said done only where the table stands, done.
                EXPECT_EQ(watch.position_deg, target);
                EXPECT_NEAR(simulator.angle_deg(), target, 1e-9);
                EXPECT_FALSE(simulator.turning());
            }
            switch (mishap) {
            case ComXimMishap::None:
            case ComXimMishap::EarlyEnds:
                EXPECT_TRUE(watch.faults.empty()) << watch.faults.front().en;
                EXPECT_TRUE(watch.position_known);
                EXPECT_NEAR(simulator.angle_deg(), 60.0, 1e-9);
                // Its speed, as Korvel timed it from its rotations.
                if (speed_deg_s < 30.0) {
                    ASSERT_TRUE(watch.timed_speed_deg_s);
                    EXPECT_LT(*watch.timed_speed_deg_s, speed_deg_s * 10.0);
                    EXPECT_GT(*watch.timed_speed_deg_s, speed_deg_s * 10.0 * 0.7);
                }
                break;
            case ComXimMishap::Silent:
                ASSERT_FALSE(watch.faults.empty());
                EXPECT_THAT(watch.faults.front().en,
                            ::testing::HasSubstr("does not answer: nothing, not even its heartbeat, for 2.5 s"));
                EXPECT_FALSE(watch.position_known);
                EXPECT_EQ(watch.condition_text, "not answering");
                // Told within 3 s of its last word, in the time of Korvel's worker.
                ASSERT_TRUE(simulator.event_at());
                EXPECT_LE(*simulator.event_at(), watch.fault_at(0));
                EXPECT_LT(watch.fault_at(0) - *simulator.event_at(), 3s);
                break;
            case ComXimMishap::LinkLost:
                ASSERT_FALSE(watch.faults.empty());
                EXPECT_THAT(watch.faults.front().en, ::testing::StartsWith("The link to the ComXim turntable ("));
                EXPECT_FALSE(watch.position_known);
                break;
            case ComXimMishap::Stop:
                EXPECT_FALSE(watch.position_known);
                // Korvel tells the stop as it writes it; the table stops once it has read it.
                EXPECT_TRUE(watch.until([&] { return !simulator.turning(); }));
                break;
            }
        }
    // A table slower than the slowest model, with its ramps, on a long first rotation: not timed yet, its deadline
    // holds it all the same. Three times faster than a real one, its margin as short as a silence takes to be told.
    for (const float target : {90.0F, 100.0F, 180.0F}) {
        SCOPED_TRACE(sformat("2°/s with 1.5 s of ramps, a first rotation to {}°", target));
        TableTime time;
        ComXimSimulator simulator({.link = ComXimSimulator::Link::SerialPort,
                                   .degrees_per_s = 2.0,
                                   .time_scale = 3.0,
                                   .clock = &time.clock,
                                   .fixed_cost_s = 1.5});
        const std::unique_ptr<RotationTable> table = connect_to(simulator, {}, &time);
        TableWatch watch(*table, &time.reports);
        ASSERT_TRUE(watch.until_ready());
        table->send(GoToAngle{target});
        ASSERT_TRUE(watch.until([&] { return watch.moving; }));
        ASSERT_TRUE(watch.until([&] { return !watch.moving || !watch.faults.empty() || watch.closed; }, 60s));
        EXPECT_TRUE(watch.faults.empty()) << watch.faults.front().en;
        EXPECT_TRUE(watch.position_known);
        EXPECT_EQ(watch.position_deg, target);
        EXPECT_NEAR(simulator.angle_deg(), target, 1e-9);
        EXPECT_FALSE(simulator.turning());
    }
}

TEST(ComXimStrayEnds, AStrayEndLongAfterAnArrivalTimesNothingAndTheNextRotationsArriveAtTheirOwnEnds) {
    // A table at 6° a second, at its own pace on a clock that holds while it or Korvel's worker is busy, that says a
    // stray end 20 s after each arrival, at a speed level that Korvel gives it and at its own: the stray end must not
    // make the next true end look early.
    for (const std::optional<std::uint8_t> speed : {std::optional<std::uint8_t>(40), std::optional<std::uint8_t>()}) {
        SCOPED_TRACE(speed ? "at a speed level given" : "at its own speed");
        LockstepTime time;
        ComXimSimulator simulator({.link = ComXimSimulator::Link::Line,
                                   .degrees_per_s = 6.0,
                                   .lockstep = &time.clock,
                                   .stray_end_after_arrival_s = 20.0});
        project::ComXimSettings settings;
        settings.speed = speed;
        const std::unique_ptr<RotationTable> table = connect_on_line(simulator, time, settings);
        TableWatch watch(*table, &time.reports);
        ASSERT_TRUE(watch.until_ready());
        constexpr float targets[] = {60.0F, 0.0F, 60.0F};
        for (std::size_t turn = 0; turn < std::size(targets); ++turn) {
            SCOPED_TRACE(sformat("to {}°", targets[turn]));
            const std::size_t stops_before = watch.stop_reports.size();
            table->send(GoToAngle{targets[turn]});
            // The clock runs as fast as the two threads let it: the move may be over before the test looks.
            ASSERT_TRUE(watch.until(
                [&] { return watch.stop_reports.size() > stops_before || !watch.faults.empty() || watch.closed; },
                60s));
            ASSERT_TRUE(watch.faults.empty()) << watch.faults.front().en;
            ASSERT_EQ(simulator.own_ends_at().size(), turn + 1);
            EXPECT_LE(to_seconds(time.reports.of(watch.stop_reports.back()) - simulator.own_ends_at().back()), 0.5);
            EXPECT_EQ(watch.position_deg, targets[turn]);
            // The stray end comes, and is taken for what it may be, a late arrival; the table stands where it was.
            ASSERT_TRUE(watch.until([&] { return simulator.ends_said_at_deg().size() == 2 * (turn + 1); }, 60s));
            (void)watch.until([] { return false; }, 100ms);
            EXPECT_EQ(watch.position_deg, targets[turn]);
        }
    }
}

TEST(ComXimStrayEnds, EveryRotationArrivesAtTheTablesOwnEndWhateverTheShareOfItsStrayOne) {
    // Tables at 2, 6 and 30° a second, at their own pace on a clock that holds while they or Korvel's worker are busy,
    // that turn at a constant speed, or whose every
    // rotation also costs 1.5 s of ramps and link delay. Each says a stray end in every rotation, at a share of it
    // drawn in [0.05, 0.95]: in a long swing, in a short step after it, and back. A stray end sooner than the fastest
    // table turns, or than half this table's pace, is refused; a later one ends the move, and the table's own end then
    // tells that it arrived only then. Either way the table is told at its target within 0.5 s of its own end, and no
    // rotation is a fault.
    std::mt19937 random(6769);
    constexpr float targets[] = {40.0F, 50.0F, -10.0F, -5.0F, -35.0F};
    for (const double speed_deg_s : {2.0, 6.0, 30.0})
        for (const double fixed_cost_s : {0.0, 1.5}) {
            std::vector<double> shares;
            for ([[maybe_unused]] const float target : targets)
                shares.push_back(std::uniform_real_distribution<double>(0.05, 0.95)(random));
            std::string drawn;
            for (const double share : shares)
                drawn += sformat(" {:.2}", share);
            SCOPED_TRACE(sformat("{}°/s, {} s a rotation, stray ends at{}", speed_deg_s, fixed_cost_s, drawn));
            LockstepTime time;
            ComXimSimulator simulator({.link = ComXimSimulator::Link::Line,
                                       .degrees_per_s = speed_deg_s,
                                       .lockstep = &time.clock,
                                       .early_end_shares = shares,
                                       .fixed_cost_s = fixed_cost_s});
            const std::unique_ptr<RotationTable> table = connect_on_line(simulator, time);
            TableWatch watch(*table, &time.reports);
            ASSERT_TRUE(watch.until_ready());
            float from = 0.0F;
            for (std::size_t turn = 0; turn < std::size(targets); ++turn) {
                const float target = targets[turn];
                SCOPED_TRACE(sformat("to {}°", target));
                const std::size_t late_before = watch.late_arrival_reports.size();
                const std::size_t stops_before = watch.stop_reports.size();
                table->send(GoToAngle{target});
                ASSERT_TRUE(watch.until(
                    [&] { return watch.stop_reports.size() > stops_before || !watch.faults.empty() || watch.closed; },
                    60s));
                ASSERT_TRUE(watch.until([&] { return simulator.own_ends_at().size() == turn + 1; }, 60s));
                // The table's own end, and what Korvel made of it.
                (void)watch.until([] { return false; }, 100ms);
                ASSERT_TRUE(watch.faults.empty()) << watch.faults.front().en;
                EXPECT_EQ(watch.position_deg, target);
                EXPECT_NEAR(simulator.angle_deg(), target, 1e-9);
                const Instant own_end = simulator.own_ends_at().back();
                const bool arrived_late = watch.late_arrival_reports.size() > late_before;
                EXPECT_LE(watch.late_arrival_reports.size(), late_before + 1);
                if (!arrived_late) {
                    EXPECT_GE(time.reports.of(watch.stop_reports.back()), own_end) << "a stray end was the arrival";
                }
                const std::size_t told = arrived_late ? watch.late_arrival_reports.back() : watch.stop_reports.back();
                EXPECT_LE(to_seconds(time.reports.of(told) - own_end), 0.5);
                // Sooner than the fastest table turns, by more than the table's and Korvel's steps of reading.
                constexpr double reading_steps_s = 0.3;
                const double stray_after_s = shares[turn] * (std::abs(target - from) / speed_deg_s + fixed_cost_s);
                if (stray_after_s + reading_steps_s < std::abs(target - from) / 30.0) {
                    EXPECT_FALSE(arrived_late) << "an end sooner than the fastest table turns was taken";
                }
                from = target;
            }
            EXPECT_EQ(simulator.ends_said_at_deg().size(), 2 * std::size(targets));
        }
}

TEST(ComXim, ARotationPastItsDeadlineIsToldByWhatTheTableStillSaid) {
    // At 0.5° a second, slower than its deadline allows a fresh table (the slowest model's time, half as long again,
    // and the margin): it falls silent shortly before that deadline, or just after it would have been told silent, or
    // beats on and never says its end.
    constexpr double speed_deg_s = 0.5;
    constexpr float target_deg = 60.0F;
    const project::ComXimSettings settings;
    const double deadline_s =
        comxim_longest_s(target_deg, std::nullopt) + limited_comxim_settings(settings).timeout_margin_s;
    const std::optional<double> silences_before_deadline_s[] = {0.2, 1.0, 2.0, 2.4, 3.5, std::nullopt};
    for (const std::optional<double> silent_before_deadline_s : silences_before_deadline_s) {
        SCOPED_TRACE(silent_before_deadline_s ? sformat("silent {} s before the deadline", *silent_before_deadline_s)
                                              : std::string("beating on"));
        LockstepTime time;
        ComXimSimulator::Options options{
            .link = ComXimSimulator::Link::Line, .degrees_per_s = speed_deg_s, .lockstep = &time.clock};
        if (silent_before_deadline_s)
            options.silent_at_deg = speed_deg_s * (deadline_s - *silent_before_deadline_s);
        ComXimSimulator simulator(options);
        const std::unique_ptr<RotationTable> table = connect_on_line(simulator, time, settings);
        TableWatch watch(*table, &time.reports);
        ASSERT_TRUE(watch.until_ready());
        const std::size_t sent = watch.all.size();
        table->send(GoToAngle{target_deg});
        ASSERT_TRUE(watch.until([&] { return !watch.faults.empty() || watch.closed; }, 120s));
        EXPECT_FALSE(watch.position_known);
        const Instant told = watch.fault_at(0);
        if (!silent_before_deadline_s) {
            // Told once it has said something after the deadline: its next heartbeat, within a second.
            EXPECT_EQ(watch.faults.front().en, "The ComXim turntable did not say that its rotation to 60.0° ended.");
            const Instant deadline = time.reports.of(sent) + from_seconds(deadline_s);
            EXPECT_GE(told, deadline);
            EXPECT_LT(told - deadline, 1100ms);
            continue;
        }
        EXPECT_THAT(watch.faults.front().en, ::testing::HasSubstr("does not answer: nothing, not even its heartbeat"));
        ASSERT_TRUE(simulator.event_at());
        EXPECT_LE(*simulator.event_at(), told);
        EXPECT_LT(told - *simulator.event_at(), 3s);
    }
}

/// Korvel's end of a line, whose reader the machine holds up once, as a busy machine may hold a worker up: at the read
/// that follows the `nth` command written that starts with `command`, it takes in what comes for `span` of the clock,
/// and gives it all at once.
class HeldUpReader final : public ByteLink {
public:
    struct Hold {
        std::string_view command;
        int nth;
        Duration span;
        std::atomic<Duration::rep> woke_ticks = 0; ///< The clock's time when the hold ended.

        Instant woke_at() const { return Instant(Duration(woke_ticks.load())); }
    };

    HeldUpReader(std::unique_ptr<ByteLink> line, const Clock& clock, Hold& hold)
        : line_(std::move(line)), clock_(clock), hold_(hold) {}

    Status write(std::string_view bytes) override {
        if (bytes.starts_with(hold_.command) && ++written_ == hold_.nth)
            holding_ = true;
        return line_->write(bytes);
    }

    Result<std::string> read(std::chrono::milliseconds timeout) override {
        if (!std::exchange(holding_, false))
            return line_->read(timeout);
        std::string bytes;
        // A line that hangs up ends the hold: the next read finds it so.
        for (const Instant until = clock_.now() + hold_.span; clock_.now() < until;) {
            Result<std::string> more = line_->read(std::chrono::ceil<std::chrono::milliseconds>(until - clock_.now()));
            if (!more && bytes.empty())
                return more;
            if (!more)
                break;
            bytes += *more;
        }
        hold_.woke_ticks = clock_.now().time_since_epoch().count();
        return bytes;
    }

private:
    std::unique_ptr<ByteLink> line_;
    const Clock& clock_;
    Hold& hold_;
    int written_ = 0;
    bool holding_ = false;
};

/// What may happen to a table in the rotation whose bytes Korvel's worker reads late, at an angle, or a share of the
/// rotation, drawn at random.
struct HeldUpCase {
    std::string_view name;
    std::function<void(ComXimSimulator::Options&, double at_deg, double share)> inject;
    std::string_view fault_has; ///< Empty: the move ends done at its target.
    Duration within;            ///< How soon after the mishap it is told, when the worker is not held up longer.
};

TEST(ComXimHeldUp, AWorkerThatReadsLateTellsWhatTheTableDidByTheTablesOwnTime) {
    using Options = ComXimSimulator::Options;
    const HeldUpCase cases[] = {
        {"nothing", [](Options&, double, double) {}, "", {}},
        {"a stray end", [](Options& o, double, double share) { o.early_end_at_share = share; }, "", {}},
        {"silent, heartbeat included", [](Options& o, double at, double) { o.silent_at_deg = at; },
         "does not answer: nothing, not even its heartbeat", 3s},
        {"link lost", [](Options& o, double at, double) { o.lost_at_deg = at; }, "The link to the ComXim turntable (",
         2s},
        {"paused, not by Korvel", [](Options& o, double at, double) { o.paused_at_deg = at; },
         "though Korvel did not stop it", 1s},
        {"no heartbeat", [](Options& o, double, double) { o.heartbeat = false; }, "", {}},
    };
    constexpr double first_deg = -20.0;
    constexpr float target_deg = 40.0F;
    std::mt19937 random(6771);
    // Real tables' times, on a clock that holds while the table or Korvel's worker is busy. The first move, to -20°,
    // times the slower table; the mishap comes in the second, from -20° to 40°, whose first read after its command
    // is held up: shorter than a silence, longer than one, and past the rotation's deadline too (at most 45 s and its
    // margin), during which a table that beats all the while says "###" once it takes Korvel for gone.
    for (const double speed_deg_s : {2.0, 30.0})
        for (const Duration held : {Duration(1500ms), Duration(3s), Duration(90s)})
            for (const HeldUpCase& each : cases) {
                const double at_deg = std::uniform_real_distribution<double>(2.0, target_deg - 2.0)(random);
                const double share = std::uniform_real_distribution<double>(0.1, 0.8)(random);
                SCOPED_TRACE(sformat("{}°/s, held up {:.1} s, {} at {:.1}° or {:.2} of the rotation", speed_deg_s,
                                     to_seconds(held), each.name, at_deg, share));
                LockstepTime time;
                Options options{
                    .link = ComXimSimulator::Link::Line, .degrees_per_s = speed_deg_s, .lockstep = &time.clock};
                each.inject(options, at_deg, share);
                ComXimSimulator simulator(options);
                HeldUpReader::Hold hold{.command = "CT+TRUNSINGLE(", .nth = 2, .span = held};
                const std::unique_ptr<RotationTable> table = connect_comxim(
                    [&](std::stop_token) -> PhraseResult<std::unique_ptr<ByteLink>> {
                        return std::make_unique<HeldUpReader>(simulator.open_line(), time.clock, hold);
                    },
                    "the line", {.speed = 40}, comxim_fastest_seconds_a_turn, time.reports.wake_up(), time.clock);
                TableWatch watch(*table, &time.reports);
                ASSERT_TRUE(watch.until_ready());
                const auto move_to = [&](float angle_deg) {
                    const std::size_t stops = watch.stop_reports.size();
                    table->send(GoToAngle{angle_deg});
                    return watch.until(
                        [&] { return watch.stop_reports.size() > stops || !watch.faults.empty() || watch.closed; },
                        120s);
                };
                ASSERT_TRUE(move_to(static_cast<float>(first_deg)));
                ASSERT_TRUE(watch.faults.empty()) << watch.faults.front().en;
                ASSERT_TRUE(move_to(target_deg));
                if (each.fault_has.empty()) {
                    EXPECT_TRUE(watch.faults.empty()) << watch.faults.front().en;
                    EXPECT_TRUE(watch.position_known);
                    EXPECT_EQ(watch.position_deg, target_deg);
                    ASSERT_TRUE(watch.until([&] { return !simulator.turning(); }, 120s));
                    EXPECT_NEAR(simulator.angle_deg(), target_deg, 1e-9);
                    // A stray end and the table's own, both read late: the second is still of that rotation.
                    const std::vector<Instant> own_ends = simulator.own_ends_at();
                    if (simulator.ends_said_at_deg().size() > own_ends.size() && own_ends.back() < hold.woke_at()) {
                        EXPECT_FALSE(watch.late_arrival_reports.empty());
                    }
                    // The rotation read late timed nothing: the next one ends at the table's own end.
                    ASSERT_TRUE(move_to(0.0F));
                    ASSERT_TRUE(watch.until([&] { return !simulator.turning(); }, 120s));
                    EXPECT_TRUE(watch.faults.empty()) << watch.faults.front().en;
                    EXPECT_EQ(watch.position_deg, 0.0F);
                    EXPECT_NEAR(simulator.angle_deg(), 0.0, 1e-9);
                    continue;
                }
                ASSERT_FALSE(watch.faults.empty());
                EXPECT_THAT(watch.faults.front().en, ::testing::HasSubstr(std::string(each.fault_has)));
                EXPECT_FALSE(watch.position_known);
                // Told within its time of the mishap, in the worker's own time, or at its first reads once it wakes.
                ASSERT_TRUE(simulator.event_at());
                const Instant told = watch.fault_at(0);
                EXPECT_LE(*simulator.event_at(), told);
                EXPECT_LE(told, std::max(*simulator.event_at() + each.within, hold.woke_at() + 100ms))
                    << "told " << to_seconds(told - *simulator.event_at()) << " s after the mishap, "
                    << to_seconds(told - hold.woke_at()) << " s after the worker woke";
            }
}

TEST(ComXim, AStopAskedAsTheLinkClosesStillReachesTheTable) {
    ComXimSimulator simulator({.time_scale = 2.0});
    {
        const std::unique_ptr<RotationTable> table = connect_to(simulator);
        TableWatch watch(*table);
        ASSERT_TRUE(watch.until_ready());
        table->send(GoToAngle{90.0F});
        ASSERT_TRUE(watch.until([&] { return simulator.turning(); }));
        table->send(Halt{});
    } // Let go at once, as a quit or a disconnect does.
    // The stop was written before the link closed; on a busy machine the table reads it a little later.
    for (const testing_support::WaitLimit limit(10s); simulator.turning() && !limit.passed();)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(simulator.commands().back(), "CT+SETSTOP();");
    EXPECT_FALSE(simulator.turning());
}

TEST(ComXim, NoAnswerEndsTheConnection) {
    testing::GrblSimulator silent({.greets = false});
    PhraseResult<std::unique_ptr<RotationTable>> table =
        connect_rotation_table(ComXimSerialConnection{silent.path(), {}}, TableHardware::system(), {});
    ASSERT_TRUE(table);
    TableWatch watch(**table);
    ASSERT_TRUE(watch.until([&] { return watch.closed.has_value(); }));
    EXPECT_TRUE(watch.closed->en.starts_with("The ComXim turntable did not answer on /dev/pts/")) << watch.closed->en;
}

TEST(SplTurntable, IsRefusedWithoutAByteWritten) {
    testing::GrblSimulator port({.greets = false});
    const PhraseResult<std::unique_ptr<RotationTable>> table =
        connect_rotation_table(SplTurntableConnection{port.path(), {}}, TableHardware::system(), {});
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error().en, sformat("The SPL Turntable is not supported yet: Korvel does not speak its protocol, "
                                        "and has written nothing to {}.",
                                        port.path()));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(port.lines().empty());
}

} // namespace
} // namespace korvel::devices
