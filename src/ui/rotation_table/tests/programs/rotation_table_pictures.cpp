// Saves pictures of the Rotation Table tab with a GRBL board that cannot turn the table: in alarm after a limit
// switch, holding its move, and with its safety door open, in both themes and at 200 %: rotation_table_pictures FOLDER

#include "app/rotation_table/table_state.h"
#include "app/state/window_state.h"
#include "base/format.h"
#include "devices/rotation_table/tests/support/grbl_simulator.h"
#include "ui/tests/support/test_window.h"

#include <iostream>

namespace {

using namespace korvel;
using devices::testing::GrblSimulator;

struct Case {
    std::string_view name;
    GrblSimulator::Options board;
    std::string_view shown; ///< Part of the state that the tab shows.
};

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : ".";
    std::filesystem::create_directories(folder);
    struct Look {
        std::string_view name;
        gui::DriverOptions options;
    };
    const Case cases[] = {
        {"alarm", {.time_scale = 20.0, .limit_switch_deg = 20.0}, "alarm (ALARM:1"},
        // Braking slowly, for the hold to show before Korvel drops the move from the board.
        {"hold", {.acceleration_deg_s2 = 2.0, .hold_at_deg = 3.0}, "on hold (Hold:1)"},
        {"door", {.time_scale = 20.0, .door_at_deg = 20.0}, "safety door open (Door:1"},
    };
    int failures = 0;
    for (const Look& look :
         {Look{"dark", {.size = {1000, 700}, .dark = true}}, Look{"light", {.size = {1000, 700}, .dark = false}},
          Look{"dark-200", {.size = {1000, 700}, .scale = 2, .dark = true}}})
        for (const Case& each : cases) {
            GrblSimulator board(each.board);
            ui::TestWindow korvel(look.options);
            korvel.app.table_hardware.rules_installed = [] { return true; };
            korvel.app.table_hardware.list_ports = [&] {
                return std::vector<devices::TablePort>{{"GRBL board", board.path(), devices::PortKind::Serial}};
            };
            korvel.app.windows.settings_open = true;
            korvel.app.windows.settings_tab = app::settings_tab::rotation_table;
            korvel.frame();
            korvel.use_window_titled("Settings");
            app::KorvelApp& app = korvel.app;
            const std::vector<devices::TablePort>& ports = app::rotation_table_ports(
                app.rotation_table, {app.table_hardware, app.clock, app.project, app.ir_sessions});
            app::connect_rotation_table({app.rotation_table, app.settings, app.table_hardware, app.wake_up, app.toasts},
                                        ports[0]);
            korvel.run_until([&] { return korvel.app.rotation_table.ready; });
            app::rotation_table_move_to(app.rotation_table, app.settings, 40.0F);
            const bool shown = korvel.run_until([&] { return korvel.shows(each.shown); });
            korvel.frame();
            korvel.screenshot(folder / sformat("rotation-table-{}-{}.png", each.name, look.name));
            if (!shown) {
                std::cerr << each.name << " (" << look.name << "): the board's state never showed\n";
                ++failures;
            }
        }
    return failures == 0 ? 0 : 1;
}
