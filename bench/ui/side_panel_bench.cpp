#include "app/tests/support/test_app.h"
#include "bench/support/goal.h"
#include "gui/tests/support/driver.h"
#include "ui/side_panel/side_panel.h"
#include "ui/side_panel/tests/support/panel_scenes.h"

namespace korvel::ui {
namespace {

/// Builds the panel for 50 measured drivers, every card open.
void side_panel_with_50_drivers(benchmark::State& state) {
    app::TestApp app;
    app.project = fixtures::measured_loudspeaker(project::max_drivers);
    gui::Driver window([&](gui::Ui& ui) { show_side_panel(ui, app.project, app.settings, app.copied_driver); });
    for (auto _ : state)
        window.frame();
    bench::goal_in_t(state, 8);
}
BENCHMARK(side_panel_with_50_drivers);

} // namespace
} // namespace korvel::ui
