#include "app/geometry/geometry_edits.h"
#include "app/measurements/import_batch.h"
#include "app/measurements/tests/support/measurement_files.h"
#include "base/clock.h"
#include "bench/support/goal.h"
#include "gui/tests/support/driver.h"
#include "ui/driver_ir/driver_ir_windows.h"
#include "ui/hosting/shortcuts.h"
#include "ui/tests/support/test_window.h"

#include <random>

namespace korvel::ui {
namespace {

/// Both orbits in steps of 10°: 2 s at 96 kHz each, above -60 dB to their end.
std::vector<std::filesystem::path> polar_files(app::TestApp& app) {
    std::minstd_rand random;
    std::normal_distribution<double> noise;
    std::vector<std::filesystem::path> files;
    for (const char axis : {'h', 'v'}) {
        for (int angle = -170; angle <= 180; angle += 10) {
            dsp::Signal ir = app::fixtures::spike(480, 1.0, 192'000);
            for (std::size_t n = 481; n < ir.size(); ++n)
                ir[n] = noise(random) * (0.001 + 0.1 * std::exp(-double(n) / 3000));
            files.push_back(app::fixtures::wav_file(app.folder.path(), sformat("x_{}{}.wav", axis, angle), ir, 96000));
        }
    }
    return files;
}

/// The windows' parts, as the main window hands them over.
DriverIrContext ir_context(app::TestApp& app) {
    return {.measurements = app.ir_window_context(), .splice_windows = app.splice_windows};
}

void import_72_files_to_finished_curves(benchmark::State& state) {
    app::TestApp app;
    const std::vector<std::filesystem::path> files = polar_files(app);
    for (auto _ : state) {
        const Stopwatch watch;
        app::import_ir_files({app.ir_window_context(), 0}, files);
        state.counters["reading_ms"] = 1000 * watch.seconds();
        app.run_until_at_rest();
    }
    bench::goal_in_t(state, 6000);
}
BENCHMARK(import_72_files_to_finished_curves)->UseRealTime()->Iterations(1);

/// Frames of the IR window of a driver with 72 polar files, in the list or the polar mode.
void time_ir_window_frames(benchmark::State& state, bool polar_mode) {
    app::TestApp app;
    app::import_ir_files({app.ir_window_context(), 0}, polar_files(app));
    app::open_driver_ir_window(app.ir_window_context(), 0);
    app.ir_sessions[0].polar_mode = polar_mode;
    DriverIrWindows windows(app.driver_companions);
    const WindowHost host = window_host(shortcut_targets(app));
    gui::Driver driver([&](gui::Ui& ui) { windows.show(ui, host, ir_context(app)); },
                       polar_mode ? gui::DriverOptions{.size = {1380, 960}} : gui::DriverOptions{});
    driver.frame();
    for (auto _ : state)
        driver.frame();
    bench::goal_in_t(state, 8);
}

void ir_window_frame(benchmark::State& state) {
    time_ir_window_frames(state, false);
}
BENCHMARK(ir_window_frame);

/// The same window in polar mode: the measurement list, the enclosure on the turntable and its editor.
void ir_window_frame_in_polar_mode(benchmark::State& state) {
    time_ir_window_frames(state, true);
}
BENCHMARK(ir_window_frame_in_polar_mode);

/// An edit of the enclosure and the frame that draws it anew, on the interface thread.
void polar_view_frame_after_an_enclosure_edit(benchmark::State& state) {
    app::TestApp app;
    app::import_ir_files({app.ir_window_context(), 0}, polar_files(app));
    app::open_driver_ir_window(app.ir_window_context(), 0);
    app.ir_sessions[0].polar_mode = true;
    DriverIrWindows windows(app.driver_companions);
    const WindowHost host = window_host(shortcut_targets(app));
    gui::Driver driver([&](gui::Ui& ui) { windows.show(ui, host, ir_context(app)); }, {.size = {1380, 960}});
    driver.frame();
    const std::uint32_t id = *app.project.speakers[0].enclosure_id;
    double width_mm = 250.0;
    for (auto _ : state) {
        width_mm = width_mm == 250.0 ? 260.0 : 250.0;
        app.editing.changed |= app::set_enclosure_shape(app.project, id, project::Parallelepiped{.width_mm = width_mm});
        driver.frame();
    }
    bench::goal_in_t(state, 20);
}
BENCHMARK(polar_view_frame_after_an_enclosure_edit);

} // namespace
} // namespace korvel::ui
