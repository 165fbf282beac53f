#include "bench/support/goal.h"
#include "ui/filters/filter_windows.h"
#include "ui/filters/tests/support/filter_scenes.h"
#include "ui/hosting/shortcuts.h"
#include "ui/tests/support/test_window.h"

namespace korvel::ui {
namespace {

/// Both crossovers, the correction, a list of 30 IIR filters, a magnitude target and a phase target.
void six_filter_windows_frame(benchmark::State& state) {
    app::TestApp app;
    project::Project project = filtered_loudspeaker();
    project.speakers[0].iir_filters.filters = assorted_filters(30);
    app.open(project);
    app::WindowState& open = app.windows;
    open.lp_wins_open[0] = open.hp_wins_open[0] = open.corr_wins_open[0] = open.iir_wins_open[0] = true;
    open.target_curve_windows.driver_fir_correction_open[0] = open.target_curve_windows.system_phase_open = true;

    const WindowHost host = window_host(shortcut_targets(app));
    const FilterWindowsContext context{.project = app.project,
                                       .settings = app.settings,
                                       .engine = app.engine,
                                       .wake_up = app.wake_up,
                                       .editing = app.editing,
                                       .toasts = app.toasts,
                                       .windows = app.windows,
                                       .graphs = app.graphs,
                                       .file_dialogs = app.file_dialogs};
    gui::Driver driver([&](gui::Ui& ui) { show_filter_windows(ui, host, context); });
    driver.frame();
    for (auto _ : state)
        driver.frame();
    bench::goal_in_t(state, 20);
}
BENCHMARK(six_filter_windows_frame);

} // namespace
} // namespace korvel::ui
