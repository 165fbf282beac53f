#pragma once

#include "agent/tests/support/assistant_app.h"
#include "base/tests/support/test_clocks.h"
#include "devices/rotation_table/tests/support/comxim_simulator.h"
#include "devices/rotation_table/tests/support/grbl_simulator.h"
#include "devices/rotation_table/tests/support/tic_simulator.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

/// Simulated tables plugged into an assistant that drives them through its tools.
namespace korvel::agent::table_testing {

/// How a reply names an angle that Korvel no longer knows.
inline constexpr std::string_view unknown_angle_text = "at an unknown angle";

/// The reply's text, or why it was refused.
std::string text_of(const Reply& reply);

/// An assistant with one serial port, on which a simulated table stands.
struct TableAssistant : AssistantApp {
    explicit TableAssistant(std::string port_path);

    /// Connects the port's table as `controller` ("grbl", "comxim").
    void connect(std::string_view controller);

    /// Posts a call beside the one that waits, as a second request of the assistant; its reply comes later.
    std::shared_ptr<Channel<Reply>> post(std::string_view tool);

    /// Runs frames until the posted call has replied.
    Reply reply_of(const std::shared_ptr<Channel<Reply>>& replies);

    /// Moves after the user's yes, with `meanwhile` called after each frame while the move waits.
    Reply move(double angle_deg, std::function<void()> meanwhile = {});

    struct HaltedMove {
        Reply move;
        Reply halt;
    };

    /// Moves after the user's yes, and calls halt_turntable beside it once `halt_now` holds.
    HaltedMove move_and_halt(double angle_deg, const std::function<bool()>& halt_now);

    /// Runs frames for a moment of real time, for reports that are on their way to land.
    void let_reports_land();

    /// Runs frames until Korvel stands where the table says it stands: the table's last status report may still be
    /// on its way on a busy machine. Then compares the two.
    void expect_at(const std::function<double()>& table_deg);
};

/// Keeps the application's time with the table's clock, as on a desktop, where both are the machine's: what the
/// assistant's reply waits for is then timed as the table's mishap is. The application's time moves on by a step each
/// frame: the frame waits for the table's clock to come as far, and the application catches up with a table ahead.
/// The workers move that clock by their waits, as each ends: a frame waits for it only a moment, and a clock that no
/// worker moves any more (the link lost) holds nothing back.
class TimeOfTheTable {
public:
    TimeOfTheTable(const Clock& table, ManualClock& application) : table_(table), application_(application) {}

    void operator()();

private:
    Duration table_elapsed() const { return table_.now() - table_start_; }
    Duration application_elapsed() const { return application_.now() - application_start_; }

    const Clock& table_;
    ManualClock& application_;
    Instant table_start_ = table_.now();
    Instant application_start_ = application_.now();
};

/// The assistant's frames as a thread of a lockstep clock, for as long as this lives: each frame lasts `step` of the
/// clock, and the application's time follows it, so that what the application waits for (a reply, a settling) is timed
/// in the table's time however busy the machine.
class FramesOnTheClock {
public:
    FramesOnTheClock(const LockstepClock& clock, ManualClock& application, Duration step)
        : clock_(clock), application_(application), step_(step), runner_(clock) {}

    /// After each frame.
    void operator()();

private:
    const LockstepClock& clock_;
    ManualClock& application_;
    Duration step_;
    LockstepClock::Runner runner_;
    Instant clock_start_ = clock_.now();
    Instant application_start_ = application_.now();
};

/// A GRBL board twenty times faster than a real one, and an assistant connected to it.
struct GrblOnItsPort {
    /// The board and Korvel's worker run on `clock`.
    explicit GrblOnItsPort(devices::testing::GrblSimulator::Options options, const Clock& clock = real_clock());

    devices::testing::GrblSimulator board;
    TableAssistant assistant;
};

/// A GRBL board twenty times faster than a real one on a serial line inside the process, and an assistant connected to
/// it: the board and Korvel's worker run on `clock`, which moves on only while both wait.
struct GrblOnItsLine {
    explicit GrblOnItsLine(devices::testing::GrblSimulator::Options options);

    LockstepClock clock;
    devices::testing::GrblSimulator board;
    TableAssistant assistant;
};

/// A ComXim table on a serial port, at the speed that Korvel gives it.
struct ComXimAssistant : TableAssistant {
    explicit ComXimAssistant(const devices::testing::ComXimSimulator& table);
};

/// A ComXim table on its Wi-Fi, at the speed that Korvel gives it, and no settling time.
struct ComXimOnItsWifi {
    /// The table and Korvel's worker run on `clock`.
    explicit ComXimOnItsWifi(devices::testing::ComXimSimulator::Options options, const Clock& clock = real_clock());

    devices::testing::ComXimSimulator table;
    TableAssistant assistant;
};

/// A ComXim table at its own pace on a serial line inside the process, at the speed that Korvel gives it, with the
/// fastest table's time for a turn as fast as its time runs: the table and Korvel's worker run on `clock`, which moves
/// on only while both wait.
struct ComXimOnItsLine {
    explicit ComXimOnItsLine(devices::testing::ComXimSimulator::Options options);

    LockstepClock clock;
    devices::testing::ComXimSimulator table;
    TableAssistant assistant;
};

/// A Pololu Tic on USB with a range of ±3200 steps (6400 a turn), and an assistant connected to it.
struct TicOnItsUsb {
    /// The Tic and Korvel's worker run on `clock`, or on the options' lockstep clock.
    explicit TicOnItsUsb(devices::testing::TicSimulator::Options options, const Clock& clock = real_clock());

    devices::testing::TicSimulator tic;
    TableAssistant assistant;

    /// Where the Tic stands.
    double angle_deg() const;
};

/// A Pololu Tic on USB and an assistant connected to it, the Tic and Korvel's worker on `clock`, which moves on only
/// while both wait.
struct TicInLockstep {
    explicit TicInLockstep(devices::testing::TicSimulator::Options options);

    LockstepClock clock;
    TicOnItsUsb connected;
};

} // namespace korvel::agent::table_testing
