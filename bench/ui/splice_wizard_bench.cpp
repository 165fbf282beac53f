#include "app/splice/splice_edits.h"
#include "app/splice/splice_windows.h"
#include "app/tests/support/splice_at_once.h"
#include "app/tests/support/test_app.h"
#include "bench/support/goal.h"
#include "gui/tests/support/driver.h"
#include "project/tests/support/sample_projects.h"
#include "ui/driver_ir/driver_ir_windows.h"
#include "ui/hosting/shortcuts.h"
#include "ui/splice/splice_host.h"
#include "ui/splice/splice_step.h"
#include "ui/tests/support/test_window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <thread>
#include <utility>

namespace korvel::ui {
namespace {

using project::NearFieldElementKind;
using project::SpliceWizardStep;

/// The parts of the application that the wizards are shown with.
SpliceContext splice_context(app::KorvelApp& app) {
    return {.windows = app.splice_windows,
            .project = app.project,
            .settings = app.settings,
            .editing = app.editing,
            .engine = app.engine,
            .audio = app.audio,
            .ir_sessions = app.ir_sessions,
            .file_dialogs = app.file_dialogs,
            .toasts = app.toasts,
            .frames = app.frames,
            .clock = app.clock,
            .wake_up = app.wake_up,
            .open_ir_window = [&app](gui::Ui& ui, std::size_t driver_index) {
                open_ir_window(ui, app.ir_window_context(), driver_index);
            }};
}

/// A decaying tone burst of 2 s at 48 kHz, 3 ms in.
Samples capture(double gain) {
    std::vector<double> samples(96'000);
    for (std::size_t i = 144; i < samples.size(); ++i)
        samples[i] = gain * std::exp(-static_cast<double>(i - 144) / 2000.0) * std::sin(0.01 * static_cast<double>(i));
    return Samples(std::move(samples));
}

/// Elements of these kinds, each captured for 2 s 5 mm away (a cone of 300 cm² high on the front, vents of 40 cm² side
/// by side under it), and the far field's window.
void add_captured_elements(project::SpliceProject& splice, std::initializer_list<NearFieldElementKind> kinds) {
    double vent_u_mm = -70.0;
    for (const auto kind : kinds) {
        project::NearFieldElement& element = splice.elements[app::add_splice_element(splice, kind)];
        const bool cone = kind == NearFieldElementKind::Driver;
        element.raw_ir = capture(cone ? 1.0 : 0.3);
        element.sample_rate = 48'000;
        element.sd_cm2 = cone ? 300 : 40;
        element.mic_distance_mm = 5.0;
        element.position = project::OnFace{.face = project::EnclosureFace::Front,
                                           .u_mm = cone ? 0.0 : std::exchange(vent_u_mm, vent_u_mm + 140.0),
                                           .v_mm = cone ? 80.0 : -140.0};
        app::set_element_window(element, 0.0, 2000.0);
    }
    splice.far_field_window_stop_ms = 10.0;
}

/// A driver in its enclosure with a cone and a vent captured for 2 s, the wizard open on `step`; on the elements step,
/// with the cone's capture window open.
void time_idle_frames(benchmark::State& state, SpliceWizardStep step) {
    app::TestApp app;
    app.settings.nearfield_boundary_elements = false;
    project::Project opened = project::project_of(1);
    project::Driver& driver = opened.speakers[0];
    driver.init_fs = 48'000;
    driver.measurements[0].raw_spk_ir = capture(0.5);
    project::SpliceProject& splice = app::start_nearfield_splice(driver);
    add_captured_elements(splice, {NearFieldElementKind::Driver, NearFieldElementKind::Vent});
    splice.wizard_step = step;
    app.open(std::move(opened));
    app::SpliceWindowState& window = app::open_splice_window(app.splice_windows, app.project, 0).state;
    window.selected_element = 0;
    window.capture_window_element = 0;
    const WindowHost host = window_host(shortcut_targets(app));
    const SpliceContext context = splice_context(app);
    gui::Driver gui([&](gui::Ui& ui) { show_splice_windows(ui, host, context); }, {.size = {980, 980}});
    // The first frames compute the curves; an idle frame draws them from what the window keeps.
    for (int i = 0; i < 3; ++i)
        gui.frame();
    gui.use_window(splice_window_id(0));
    gui.advance(10); // past the highlight of the capture window's last edit
    for (auto _ : state)
        gui.frame();
    bench::goal_in_t(state, 2);
}

void splice_elements_step_idle_frame(benchmark::State& state) {
    time_idle_frames(state, SpliceWizardStep::ElementCapture);
}
BENCHMARK(splice_elements_step_idle_frame);

void splice_levels_step_idle_frame(benchmark::State& state) {
    time_idle_frames(state, SpliceWizardStep::LevelMatching);
}
BENCHMARK(splice_levels_step_idle_frame);

void splice_transition_step_idle_frame(benchmark::State& state) {
    time_idle_frames(state, SpliceWizardStep::TransitionBlend);
}
BENCHMARK(splice_transition_step_idle_frame);

/// A driver measured at 144 angles for 0.5 s in its enclosure, with a cone and two vents captured for 2 s.
project::Project measured_at_every_angle() {
    project::Project opened = project::project_of(1);
    project::Driver& driver = opened.speakers[0];
    driver.init_fs = 48'000;
    std::vector<double> pulse(24'000);
    pulse[288] = 1.0;
    const Samples far(std::move(pulse));
    for (int angle = -175; angle <= 180; angle += 5)
        for (const bool vertical : {false, true})
            driver.measurement_at_or_insert(vertical ? 0 : angle, vertical ? angle : 0).raw_spk_ir = far;
    project::SpliceProject& splice = app::start_nearfield_splice(driver);
    add_captured_elements(splice,
                          {NearFieldElementKind::Driver, NearFieldElementKind::Vent, NearFieldElementKind::Vent});
    splice.wizard_step = SpliceWizardStep::Done;
    return opened;
}

/// The last step's idle frame with the splice applied to 144 measurements: its state, told against what applying it
/// now would read, is drawn in every frame.
void splice_done_step_idle_frame(benchmark::State& state) {
    app::TestApp app;
    app.settings.nearfield_boundary_elements = false;
    app.open(measured_at_every_angle());
    app.run_until_at_rest();
    if (auto refused = app::take_splice_application(app.project, 0); !refused) {
        state.SkipWithError(refused.error().en.c_str());
        return;
    }
    app.edit([](project::Project& project) { (void)app::apply_nearfield_splice(project, 0); });
    app::open_splice_window(app.splice_windows, app.project, 0);
    const WindowHost host = window_host(shortcut_targets(app));
    const SpliceContext context = splice_context(app);
    gui::Driver gui([&](gui::Ui& ui) { show_splice_windows(ui, host, context); }, {.size = {980, 980}});
    for (int i = 0; i < 3; ++i)
        gui.frame();
    gui.use_window(splice_window_id(0));
    if (!gui.shows("raw captures are now overridden by the splice")) {
        state.SkipWithError(gui.shows("no longer match") ? "shown as no longer matching"
                                                         : "the splice is not shown as applied");
        return;
    }
    for (auto _ : state)
        gui.frame();
    bench::goal_in_t(state, 2);
}
BENCHMARK(splice_done_step_idle_frame);

/// The longest step the interface's thread takes, frame by frame, from the click on "Apply to all measurements" to the
/// frame that shows the result, for 144 measurements of 0.5 s; the application itself runs on its own thread.
void splice_apply_longest_frame(benchmark::State& state) {
    app::TestApp app;
    app.settings.nearfield_boundary_elements = false;
    app.open(measured_at_every_angle());
    app.run_until_at_rest();
    app::SpliceWindowState& window = app::open_splice_window(app.splice_windows, app.project, 0).state;
    const WindowHost host = window_host(shortcut_targets(app));
    const SpliceContext context = splice_context(app);
    // Each frame is the program's: the windows draw, then the commit lands what they handed over.
    gui::Driver gui([&](gui::Ui& ui) { app.frame([&] { show_splice_windows(ui, host, context); }); },
                    {.size = {980, 980}});
    for (int i = 0; i < 3; ++i)
        gui.frame();
    gui.use_window(splice_window_id(0));
    std::size_t measurements = 0;
    for (auto _ : state) {
        const auto button =
            gui.find(app.project.speakers[0].nearfield_splice->finalized ? "Re-apply to all measurements"
                                                                         : "Apply to all measurements");
        if (!button.enabled) {
            state.SkipWithError("the apply button is disabled");
            break;
        }
        double longest_s = 0.0;
        const auto timed = [&](const auto& step) {
            const auto start = std::chrono::steady_clock::now();
            step();
            longest_s =
                std::max(longest_s, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        };
        gui.hover(button);
        timed([&] { gui.press(); });
        timed([&] { gui.release(); });
        // Frames at the pace of a display until the result shows, and one more that draws it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (window.application.running() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            timed([&] { gui.frame(); });
        }
        timed([&] { gui.frame(); });
        measurements = static_cast<std::size_t>(
            std::ranges::count_if(app.project.speakers[0].measurements,
                                  [](const auto& measurement) { return !measurement.spliced_ir.empty(); }));
        if (window.application.running() || measurements == 0) {
            state.SkipWithError("the application did not land");
            break;
        }
        state.SetIterationTime(longest_s);
    }
    state.counters["measurements"] = static_cast<double>(measurements);
    bench::goal_in_t(state, 20);
}
BENCHMARK(splice_apply_longest_frame)->UseManualTime()->Iterations(3);

} // namespace
} // namespace korvel::ui
