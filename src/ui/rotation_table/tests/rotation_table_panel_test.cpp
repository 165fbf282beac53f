#include "app/rotation_table/table_settings.h"
#include "app/rotation_table/table_state.h"
#include "app/state/window_state.h"
#include "base/format.h"
#include "devices/rotation_table/tests/support/comxim_simulator.h"
#include "devices/rotation_table/tests/support/grbl_simulator.h"
#include "devices/rotation_table/tests/support/tic_simulator.h"
#include "ui/hosting/window_hosting.h"
#include "ui/hosting/windows.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

#include <functional>

namespace korvel::ui {
namespace {

using devices::PortKind;
using devices::RotationTableKind;
using devices::TablePort;
using devices::testing::ComXimSimulator;
using devices::testing::GrblSimulator;
using devices::testing::TicSimulator;
using testing::IsEmpty;

/// The Rotation Table tab, with a simulated controller of each kind on the ports of the machine.
class RotationTableTab : public TestWindow {
public:
    explicit RotationTableTab(const gui::DriverOptions& options = {},
                              GrblSimulator::Options board = {.time_scale = 5.0})
        : TestWindow(options), grbl(board) {
        app.table_hardware.rules_installed = [] { return true; };
        app.table_hardware.comxim_fastest_seconds_a_turn = comxim.hardware().comxim_fastest_seconds_a_turn;
        app.table_hardware.list_ports = [this] {
            return std::vector<TablePort>{{"GRBL board", grbl.path(), PortKind::Serial},
                                          {"ComXim table", comxim.address(), PortKind::Serial},
                                          {"Pololu Tic T825", "usb:1-1", PortKind::PololuTic}};
        };
        app.table_hardware.open_tic = [this](const TablePort&) -> PhraseResult<std::unique_ptr<devices::UsbTransport>> {
            return tic.transport();
        };
        app.windows.settings_open = true;
        app.windows.settings_tab = app::settings_tab::rotation_table;
        frame();
        use_window_titled("Settings");
    }

    /// Connects to a port as the panel does.
    void connect_to(std::size_t port) {
        const std::vector<devices::TablePort>& ports = app::rotation_table_ports(
            app.rotation_table, {app.table_hardware, app.clock, app.project, app.ir_sessions});
        app::connect_rotation_table({app.rotation_table, app.settings, app.table_hardware, app.wake_up, app.toasts},
                                    ports[port]);
    }

    /// Connects as the panel would, to the port of a kind: `serial_controller` says what a serial port leads to.
    void connect(RotationTableKind kind) {
        app.settings.rotation_table_serial_controller =
            kind == RotationTableKind::PololuTic ? RotationTableKind::Grbl : kind;
        const std::size_t port = kind == RotationTableKind::ComXim ? 1 : kind == RotationTableKind::PololuTic ? 2 : 0;
        connect_to(port);
        if (kind != RotationTableKind::SplTurntable) {
            ASSERT_TRUE(run_until([&] { return app.rotation_table.ready; }));
        }
        frame();
    }

    GrblSimulator grbl; // By default 90° in 3 s: a stop comes on the way.
    ComXimSimulator comxim{{.link = ComXimSimulator::Link::SerialPort, .degrees_per_s = 3.0}};
    TicSimulator tic{{.steps_per_s = 400.0}};
};

constexpr RotationTableKind every_kind[] = {RotationTableKind::Grbl, RotationTableKind::PololuTic,
                                            RotationTableKind::ComXim, RotationTableKind::SplTurntable};

TEST(RotationTablePanel, NothingIsClippedWithAnyControllerInEitherThemeOrLanguageAtTheSmallestSizeOrDoubleScale) {
    struct Look {
        gui::DriverOptions options;
        Language language;
    };
    for (const Look& look : {Look{{.size = {1000, 700}, .dark = true}, Language::English},
                             Look{{.size = {1000, 700}, .dark = false}, Language::French},
                             Look{{.size = {1000, 700}, .scale = 2, .dark = true}, Language::English}})
        for (const RotationTableKind kind : every_kind) {
            RotationTableTab tab(look.options);
            set_language(look.language);
            tab.connect(kind);
            tab.resize(look.options.size);
            tab.frame();
            EXPECT_THAT(tab.clipped_labels(), IsEmpty())
                << project::display_name(kind) << " at scale " << look.options.scale;
            set_language(Language::English);
        }
}

TEST(RotationTablePanel, ABoardThatCannotTurnTheTableSaysWhyBesideConnected) {
    RotationTableTab tab({}, {.time_scale = 20.0, .limit_switch_deg = 20.0});
    tab.connect(RotationTableKind::Grbl);
    app::rotation_table_move_to(tab.app.rotation_table, tab.app.settings, 40.0F);
    EXPECT_TRUE(tab.run_until([&] { return tab.shows("Connected: GRBL, alarm (ALARM:1: a limit switch was hit"); }));
    EXPECT_FALSE(tab.shows("idle"));
}

/// Whether Go and Go to 0° are offered, and when not, what their tooltip says.
void expect_go_offered(RotationTableTab& tab, std::string_view why_not) {
    for (const std::string_view label : {tr("Go", "Aller"), tr("Go to 0°", "Aller à 0°")}) {
        const gui::Widget button = tab.find(label);
        EXPECT_EQ(button.enabled, why_not.empty()) << label;
        if (!why_not.empty()) {
            EXPECT_THAT(button.tooltip, testing::HasSubstr(why_not)) << label;
        }
    }
}

TEST(RotationTablePanel, ABoardBehindItsOpenDoorIsOfferedNoMoveAndTheButtonsSayWhy) {
    RotationTableTab tab({}, {.time_scale = 20.0, .door_at_deg = 20.0});
    tab.connect(RotationTableKind::Grbl);
    expect_go_offered(tab, "");
    tab.enter("Go to angle:", "40");
    tab.click("Go");
    ASSERT_TRUE(tab.run_until([&] { return tab.shows("safety door open (Door:1"); }));
    ASSERT_TRUE(tab.run_until([&] { return !tab.app.rotation_table.moving; }));
    tab.frame();
    expect_go_offered(tab, "The controller takes no move now: safety door open (Door:1: the machine stopped, and the "
                           "door is ajar). Connect it again if it stays so.");
    tab.click("Go to 0°");
    tab.frame();
    EXPECT_EQ(tab.grbl.targets(), std::vector<double>{40.0});
    // Nor does the impulse-response window offer a scan, which would send the table to its first angle.
    tab.app.windows.speaker_ir_windows[0].is_open = true;
    tab.frame(); // The window opens polar or not as its driver's measurements say.
    tab.app.ir_sessions[0].polar_mode = true;
    tab.frame();
    tab.use_window(Window{windows::driver_ir}.id());
    const gui::Widget scan = tab.find("▶ Scan");
    EXPECT_FALSE(scan.enabled);
    EXPECT_THAT(scan.tooltip, testing::HasSubstr("The controller takes no move now: safety door open (Door:1"));
    tab.click("▶ Scan");
    tab.frame();
    EXPECT_FALSE(tab.app.ir_sessions[0].scan.active);
    EXPECT_EQ(tab.grbl.targets(), std::vector<double>{40.0});
    tab.use_window_titled("Settings");
    set_language(Language::French);
    tab.frame();
    expect_go_offered(tab, "Le contrôleur n'accepte aucun mouvement pour l'instant\u00a0: porte de sécurité ouverte "
                           "(Door:1\u00a0: la machine s'est arrêtée, et la porte est entrouverte). Reconnectez-le "
                           "s'il le reste.");
    set_language(Language::English);
    // Its door closed, it stands idle, and takes moves again.
    tab.grbl.close_door();
    ASSERT_TRUE(tab.run_until([&] { return tab.shows("Connected: GRBL") && !tab.shows("Connected: GRBL, "); }));
    tab.frame();
    expect_go_offered(tab, "");
    tab.click("Go to 0°");
    ASSERT_TRUE(tab.run_until([&] { return tab.grbl.targets().size() == 2 && !tab.grbl.moving(); }));
    EXPECT_NEAR(tab.grbl.position_deg(), 0.0, 1e-9);
}

TEST(RotationTablePanel, ATicIsOfferedAMoveInSafeStartWhichTheMoveLeavesButNoneWhileAnErrorStands) {
    RotationTableTab tab;
    tab.connect(RotationTableKind::PololuTic);
    // Half a degree of its range: under a second at its speed.
    tab.enter("Go to angle:", "0.5");
    tab.click("Go");
    ASSERT_TRUE(tab.run_until([&] { return tab.tic.position() > 0 && !tab.app.rotation_table.moving; }));
    tab.tic.raise_error(devices::tic::Error::KillSwitchActive);
    ASSERT_TRUE(tab.run_until([&] { return tab.shows("errors: kill switch active"); }));
    tab.frame();
    expect_go_offered(tab, "The controller takes no move now: errors: kill switch active. Connect it again if it "
                           "stays so.");
    tab.tic.clear_error(devices::tic::Error::KillSwitchActive);
    ASSERT_TRUE(tab.run_until([&] { return tab.shows("errors: safe start violation"); }));
    tab.frame();
    expect_go_offered(tab, "");
    tab.click("Go to 0°");
    ASSERT_TRUE(tab.run_until([&] { return tab.tic.position() == 0 && !tab.app.rotation_table.moving; }));
    EXPECT_FALSE(tab.shows("errors:"));
}

TEST(RotationTablePanel, StopIsOfferedWhileATableTurns) {
    struct Case {
        RotationTableKind kind;
        std::string_view hover;
    };
    for (const Case& each :
         {Case{RotationTableKind::PololuTic, "halts and holds its position"},
          Case{RotationTableKind::ComXim, "where the table is"}, Case{RotationTableKind::Grbl, "the position kept"}}) {
        RotationTableTab tab;
        tab.connect(each.kind);
        EXPECT_FALSE(tab.find("Stop").enabled);
        EXPECT_THAT(tab.find("Stop").tooltip, testing::HasSubstr(each.hover));
        tab.enter("Go to angle:", "90");
        tab.click("Go");
        ASSERT_TRUE(tab.run_until([&] { return tab.app.rotation_table.moving; }));
        tab.frame();
        ASSERT_TRUE(tab.find("Stop").enabled);
        tab.click("Stop");
        ASSERT_TRUE(tab.run_until([&] { return !tab.app.rotation_table.moving; }));
        EXPECT_LT(std::abs(tab.app.rotation_table.position_deg), 89.0F) << project::display_name(each.kind);
    }
}

TEST(RotationTablePanel, AnAngleThatDoesNotReadWholeIsRefusedAndTheTableStays) {
    for (const Language language : {Language::English, Language::French}) {
        RotationTableTab tab;
        set_language(language);
        tab.connect(RotationTableKind::ComXim);
        for (const std::string_view typed :
             {"1e40", "2 000", "12abc", "", language == Language::English ? "4,500" : "4.500"}) {
            tab.enter(tr("Go to angle:", "Aller à l'angle :"), typed);
            tab.click(tr("Go", "Aller"));
            tab.frame();
            EXPECT_TRUE(tab.shows(tr("Invalid angle", "Angle invalide"))) << typed;
            EXPECT_FALSE(tab.app.rotation_table.moving) << typed;
        }
        set_language(Language::English);
    }
}

TEST(RotationTablePanel, AComXimTableStoppedInsideARotationShowsItsAngleUnknownUntilItsZeroIsSet) {
    for (const Language language : {Language::English, Language::French}) {
        RotationTableTab tab({.size = {1000, 700}});
        set_language(language);
        tab.connect(RotationTableKind::ComXim);
        tab.enter(tr("Go to angle:", "Aller à l'angle :"), "90");
        tab.click(tr("Go", "Aller"));
        ASSERT_TRUE(tab.run_until([&] { return tab.app.rotation_table.moving; }));
        tab.frame();
        tab.click(tr("Stop", "Arrêter"));
        ASSERT_TRUE(tab.run_until([&] { return !tab.app.rotation_table.position_known; }));
        tab.frame();
        const std::string unknown = tr("Angle unknown: set 0° where the table stands",
                                       "Angle inconnu : définissez 0° là où se trouve la table");
        EXPECT_TRUE(tab.has(unknown));
        EXPECT_THAT(tab.clipped_labels(), IsEmpty());
        // No angle can be reached from an angle unknown.
        expect_go_offered(tab,
                          tr("The table's angle is unknown: set 0° where it stands before turning it.",
                             "L'angle de la table est inconnu\u00a0: définissez 0° là où elle se trouve avant de la "
                             "tourner."));
        tab.click(tr("Set 0° at current position", "Définir 0° à la position actuelle"));
        tab.frame();
        expect_go_offered(tab, "");
        EXPECT_FALSE(tab.has(unknown));
        EXPECT_TRUE(tab.has(tr("+0.0°", "+0,0°")));
        set_language(Language::English);
    }
}

TEST(RotationTablePanel, ABoardThatNeverAnswersShowsNoAngleAndItsFailureOnlyUntilAnotherControllerOrPortIsChosen) {
    RotationTableTab tab({}, {.greets = false});
    const std::string failure = "No GRBL controller answered on " + tab.grbl.path();
    const std::function<void()> other_choices[] = {
        [&] { tab.app.settings.rotation_table_serial_controller = RotationTableKind::ComXim; },
        [&] { tab.app.rotation_table.selected_port = 1; },
    };
    for (const std::function<void()>& choose_another : other_choices) {
        tab.app.settings.rotation_table_serial_controller = RotationTableKind::Grbl;
        tab.app.rotation_table.selected_port = 0;
        tab.connect_to(0);
        tab.frame();
        EXPECT_TRUE(tab.shows("Connecting…"));
        EXPECT_EQ(tab.app.rotation_table.known_position_deg(), std::nullopt);
        EXPECT_FALSE(tab.shows("+0.0°"));

        ASSERT_TRUE(tab.run_until([&] { return tab.app.rotation_table.last_failure.has_value(); }));
        tab.frame();
        EXPECT_TRUE(tab.shows(failure));
        EXPECT_TRUE(tab.app.rotation_table.last_failure.has_value()); // the same choice keeps it
        // The Messages card keeps the failure for the user to read; the Connection card lets it go.
        choose_another();
        tab.frame();
        EXPECT_FALSE(tab.app.rotation_table.last_failure.has_value());
    }
}

/// Each end of the Tic's range typed key by key below, past and beyond the other: the end typed takes the value where
/// its bounds let it and the other is pushed one step out of its way, by the rule that the assistant refuses a pair
/// by; the first digits of a number push nothing.
TEST(RotationTablePanel, TheTicRangeKeepsOneStepOfTurnWhateverIsTyped) {
    RotationTableTab tab;
    project::RotationTableSettings& settings = tab.app.settings;
    const std::pair<bool, double> typed[] = {{false, -200000}, {true, 300},   {false, 50000}, {true, 50000},
                                             {true, 3e9},      {false, -3e9}, {false, 20},    {true, 20}};
    double low = settings.rotation_table_tic_min, high = settings.rotation_table_tic_max;
    for (const auto& [sets_low, value] : typed) {
        SCOPED_TRACE(sformat("{} {}", sets_low ? "min" : "max", value));
        const std::string field = sets_low ? sformat("min {} steps", settings.rotation_table_tic_min)
                                           : sformat("max {} steps", settings.rotation_table_tic_max);
        tab.enter_key_by_key(field, sformat("{}", value));
        tab.frame();
        sets_low ? app::tic_range_ends.set_low(low, high, value) : app::tic_range_ends.set_high(low, high, value);
        EXPECT_EQ(settings.rotation_table_tic_min, low);
        EXPECT_EQ(settings.rotation_table_tic_max, high);
        EXPECT_TRUE(app::tic_range_ends.hold(settings.rotation_table_tic_min, settings.rotation_table_tic_max));
    }
}

} // namespace
} // namespace korvel::ui
