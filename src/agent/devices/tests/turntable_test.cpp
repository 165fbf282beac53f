#include "agent/devices/turntable.h"
#include "agent/tests/support/assistant_app.h"
#include "agent/tool_table.h"
#include "agent/tools/arguments.h"
#include "app/measurements/auto_scan.h"
#include "app/measurements/ir_window.h"
#include "base/files.h"
#include "devices/rotation_table/tests/support/grbl_simulator.h"

#include <gmock/gmock.h>

#include <regex>
#include <thread>

namespace korvel::agent {
namespace {

using devices::RotationTableKind;
using devices::testing::GrblSimulator;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

/// An assistant with a GRBL board on a pseudo-terminal, the only port of the machine.
struct Turntable : testing::Test, AssistantApp {
    Turntable() {
        table_hardware.list_ports = [this] {
            return std::vector<devices::TablePort>{{"GRBL board", board.path(), devices::PortKind::Serial}};
        };
        table_hardware.rules_installed = [this] { return rules_installed; };
    }

    std::string connect() { return ok("set_turntable", R"({"connect": true})"); }

    GrblSimulator board{{.time_scale = 50.0}};
    bool rules_installed = true;
};

TEST_F(Turntable, ReportsThePortsAndWhatASerialPortIsTakenFor) {
    rules_installed = false;
    const std::string report = ok("get_turntable");
    EXPECT_THAT(report, StartsWith("## Turntable\nLinux does not let Korvel open the turntable's controller yet"));
    EXPECT_THAT(report, HasSubstr("- Ports:\n  1. GRBL board (GRBL), selected\n"));
    EXPECT_THAT(report, HasSubstr("(comxim_address); comxim_wifi true chooses it\n"));
    EXPECT_THAT(report, HasSubstr("- Not connected; a serial port is a GRBL controller's, at 115200 baud"));
    EXPECT_THAT(report, HasSubstr("- De-energize the motor after a scan (Pololu Tic): off\n"));
    EXPECT_EQ(refused("set_turntable", R"({"connect": true})"), rules_missing);
}

TEST_F(Turntable, ConnectsMovesAfterTheUsersYesAndHalts) {
    EXPECT_THAT(connect(), StartsWith(sformat("Done: connected to GRBL board.\n\n## Turntable\n")));
    EXPECT_THAT(ok("get_turntable"), HasSubstr("- Connected: GRBL; at +0.0°, idle\n"));

    EXPECT_EQ(
        call("move_turntable", R"({"angle": 30})"),
        fail(
            "asked: \u201CClaude\u201D wants to turn the turntable from +0.0° to +30.0°.\nMake sure nothing is in its way "
            "before allowing."));
    EXPECT_EQ(allow(), "The turntable is at +30.0°.");
    EXPECT_THAT(board.targets(), ElementsAre(30.0));
    // Standing, it holds and is reset all the same, and says where it is.
    EXPECT_THAT(ok("halt_turntable"), StartsWith("The turntable is stopped at +30.0°."));

    EXPECT_THAT(ok("set_turntable", R"({"zero_here": true})"), StartsWith("Done: 0° set at the current position."));
    app::repeat_until([&] { return board.lines().back() == "G92X0"; });
    EXPECT_THAT(ok("set_turntable", R"({"connect": false})"), StartsWith("Done: disconnected."));
    EXPECT_EQ(refused("halt_turntable"), "No turntable is connected.");
}

TEST_F(Turntable, ARefusedConnectionSaysWhatTheWindowSays) {
    table_hardware.list_ports = [] {
        return std::vector<devices::TablePort>{{"Gone", "/dev/no-such-port", devices::PortKind::Serial}};
    };
    EXPECT_THAT(refused("set_turntable", R"({"connect": true})"),
                StartsWith("The turntable did not connect: /dev/no-such-port could not be opened: No such file or "
                           "directory.\n\n## Turntable\n"));
}

TEST_F(Turntable, AMoveAllowedAfterAScanBeganTurnsNothing) {
    connect();
    EXPECT_EQ(
        call("move_turntable", R"({"angle": -45})"),
        fail("asked: \u201CClaude\u201D wants to turn the turntable from +0.0° to -45.0°.\nMake sure nothing is in "
             "its way before allowing."));
    // While the question waits, the user starts a scan in the IR window.
    app::open_driver_ir_window(ir_window_context(), 0);
    app::start_auto_scan({ir_window_context(), 0});
    EXPECT_EQ(allow(), fail(scan_running_refusal));
    EXPECT_THAT(board.targets(), testing::Not(testing::Contains(-45.0)));
}

TEST_F(Turntable, SettingsAreCheckedInTheOrderOfTheirKeys) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"baud": 9601})", "baud 9601: one of [9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600]."},
        {R"({"baud": 0})", "baud 0: a whole number from 1 to 10000000."},
        {R"({"controller": " Tic "})", "controller \"Tic\": grbl or comxim."},
        {R"({"comxim_address": "my host"})",
         "comxim_address: Not an address: my host (192.168.181.181:8181, for instance)."},
        {R"({"comxim_speed": "owned"})",
         "comxim_speed \"owned\": a number. Or \"own\": the table keeps the speed set with its remote control."},
        {R"({"comxim_speed": 128})",
         "comxim_speed 128: a whole number from 0 to 127. Or \"own\": the table keeps the speed set with its remote "
         "control."},
        {R"({"spl_max_speed": 60})", "spl_max_speed 60: 1 to 50 °/s."},
        {R"({"tic_min": 5, "tic_max": 5})", "tic_min (5) must be at least 1 below tic_max (5)."},
        {R"({"comxim_wifi": true, "port": 1})",
         "port or comxim_wifi true, not both: the ComXim turntable over Wi-Fi has no port."},
        {R"({"connect": true, "port": 2})", "port 2: 1 to 1."},
        {R"({"connect": true, "port": "grbl"})", "No port named \"grbl\": see get_turntable."},
        {R"({"port": 1})", "port 1: only connect true takes a port."},
        {R"({"port": 1.5, "deenergize_after_scan": true})", "port 1.5: only connect true takes a port."},
        {R"({"energized": true})", "No turntable is connected (connect: true first)."},
    };
    for (const auto& [keys, refusal] : cases)
        EXPECT_EQ(refused("set_turntable", keys), refusal) << keys;
    const std::string address_before = settings.rotation_table_comxim_address;
    const std::string megabyte =
        refused("set_turntable", sformat(R"({{"comxim_address": "{}"}})", std::string(std::size_t(1) << 20, 'h')));
    EXPECT_THAT(megabyte, StartsWith(R"(comxim_address: An address has at most 259 characters; "hhhhhhhhh)"));
    EXPECT_LT(megabyte.size(), 200u) << "the address is not echoed back whole";
    EXPECT_EQ(settings.rotation_table_comxim_address, address_before);
    // The window checks again what the server has checked already.
    EXPECT_EQ(call_unchecked("set_turntable", json(R"({"connect": 1})")), fail("connect 1: true or false."));

    EXPECT_THAT(ok("set_turntable", R"({"comxim_speed": " OWN ", "spl_max_speed": 20, "controller": "comxim"})"),
                StartsWith("Done: a serial port's controller: ComXim, maximum speed 20 °/s, speed: the table's own."));
    EXPECT_EQ(settings.rotation_table_spl.max_speed, 20.0F);

    settings.assistant_allow_changes = false;
    EXPECT_THAT(refused("set_turntable", R"({"deenergize_after_scan": true})"),
                StartsWith("The user does not allow the assistant"));
    // Turning the table is a change, asked of the user only while changes are allowed.
    EXPECT_THAT(refused("move_turntable", R"({"angle": 10})"), StartsWith("The user does not allow the assistant"));
    // Releasing a motor is always allowed: here there is none to release.
    EXPECT_EQ(refused("set_turntable", R"({"energized": false})"), "No turntable is connected (connect: true first).");
}

/// The answer names what was done and kept: the value as stored, the settings that the settings file cannot keep,
/// and what stays done when a later step is refused.
TEST_F(Turntable, SaysWhatWasDoneAndWhatIsKeptForThisRunOnly) {
    EXPECT_THAT(ok("set_turntable", R"({"spl_settling_time": 1.23456789})"),
                StartsWith("Done: settling time 1.2345679 s.\n\n"));
    EXPECT_EQ(refused("set_turntable", R"({"tic_min": -100, "zero_here": true})"),
              "No turntable is connected (connect: true first). Done: range min -100 steps.");
    EXPECT_EQ(settings.rotation_table_tic_min, -100);

    ASSERT_TRUE(write_file_atomically(folder / "file", "in the place of a folder"));
    store.file = app::StateFile(folder / "file" / "app.ron");
    const std::pair<std::string_view, std::string_view> unsaved[] = {
        {R"({"tic_max": 900, "deenergize_after_scan": true})",
         "Done for this run only: range max 900 steps, de-energize after a scan on. The settings file cannot be "
         "written ("},
        {R"({"connect": true, "tic_min": -900})",
         "Done: connected to GRBL board; for this run only: range min -900 steps. The settings file cannot be "
         "written ("},
    };
    for (const auto& [keys, answer] : unsaved)
        EXPECT_THAT(ok("set_turntable", keys), StartsWith(answer)) << keys;
    EXPECT_THAT(ok("set_turntable", R"({"baud": 19200})"), StartsWith("Done: baud 19200.\n\n"))
        << "what the settings file does not keep is not said to be lost";
}

/// A table of each kind in each state that its controller reports, told as the panel tells it: no angle before the
/// table has answered or once the controller cannot say it.
TEST(TurntableAngle, IsToldOnlyWhereItIsKnown) {
    using Angle = app::RotationTableState::Angle;
    struct State {
        const char* name;
        bool ready;
        bool position_known;
        bool moving;
        const char* condition;
        Angle angle;
    };
    const State states[] = {
        {"connecting", false, true, false, "", Angle::NotAnswered},
        {"connecting and silent", false, true, false, "not answering", Angle::NotAnswered},
        {"not answering", true, true, false, "not answering", Angle::Known},
        {"in alarm", true, false, false, "alarm (1: hard limit)", Angle::Unknown},
        {"on hold", true, true, false, "on hold (Hold:0)", Angle::Known},
        {"with its door open", true, true, false, "safety door open (Door:1: opening)", Angle::Known},
        {"lost", true, false, false, "", Angle::Unknown},
        {"moving", true, true, true, "", Angle::Known},
    };
    const std::regex any_angle("[+-][0-9]+\\.[0-9]+°");
    for (const auto kind : {RotationTableKind::Grbl, RotationTableKind::ComXim, RotationTableKind::PololuTic}) {
        for (const State& state : states) {
            SCOPED_TRACE(sformat("{} {}", project::display_name(kind), state.name));
            AssistantApp assistant;
            app::RotationTableState& table = assistant.rotation_table;
            table.link = std::make_unique<devices::RotationTable>(
                kind, "test-table",
                [](const devices::WorkerEnds&, std::stop_token stop) {
                    while (!stop.stop_requested())
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    return Phrase();
                },
                [] {});
            table.ready = state.ready;
            table.position_known = state.position_known;
            table.moving = state.moving;
            table.condition = Phrase::same(state.condition);
            table.position_deg = 12.5F;
            EXPECT_EQ(table.angle(), state.angle);

            const std::string report = describe_turntable(
                table, assistant.settings,
                {assistant.table_hardware, assistant.clock, assistant.project, assistant.ir_sessions});
            const std::string connected = report.substr(report.find("- Connected: "));
            const std::string line = connected.substr(0, connected.find('\n'));
            const std::string settings = assistant.ok("get_settings");
            const std::string overview = settings.substr(settings.find("- Turntable: "));
            if (state.angle == Angle::Known) {
                EXPECT_THAT(line, HasSubstr("at +12.5°"));
                EXPECT_THAT(overview, StartsWith(sformat("- Turntable: {} at +12.5°", project::display_name(kind))));
            } else {
                EXPECT_FALSE(std::regex_search(line, any_angle)) << line;
                EXPECT_FALSE(std::regex_search(overview.substr(0, overview.find('\n')), any_angle)) << overview;
            }
            EXPECT_THAT(line, HasSubstr(state.ready ? (*state.condition ? state.condition
                                                       : state.moving   ? "moving"
                                                                        : "idle")
                                                    : "starting"));
            EXPECT_EQ(line.find("at an unknown angle") != std::string::npos, state.angle == Angle::Unknown) << line;
        }
    }
}

TEST(TurntableSchema, LeavesTheSplTurntablesSettingsOut) {
    const Tool& tool = *find_tool("set_turntable", tool_table());
    const Json schema = input_schema(tool);
    EXPECT_EQ(schema["properties"].object()->size(), 15U);
    EXPECT_TRUE(schema["properties"]["comxim_speed"].object());
    EXPECT_TRUE(schema["properties"]["spl_max_speed"].is_null());
    const Result<Json> read = read_arguments(tool, json(R"({"spl_max_speed": 20})"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ((*read)["spl_max_speed"].number(), 20.0);
    EXPECT_TRUE((*read)["spl_acceleration"].is_null());
    EXPECT_FALSE(read_arguments(tool, json(R"({"spl_inverted": 1})")));
}

} // namespace
} // namespace korvel::agent
