#include "acoustics/rotation/rotation_field.h"
#include "acoustics/solve/solve_store.h"
#include "app/geometry/geometry_edits.h"
#include "app/splice/splice_edits.h"
#include "app/tests/support/test_app.h"
#include "bench/support/goal.h"
#include "engine/tests/support/loudspeakers.h"

#include <ctime>

namespace korvel::app {
namespace {

using namespace engine::fixtures;

/// The processor time that the calling thread has used, in milliseconds.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return 1e3 * static_cast<double>(now.tv_sec) + 1e-6 * static_cast<double>(now.tv_nsec);
}

/// A two-way in a box of 200 × 350 × 250 mm, measured every 10° on both orbits at 1 m about an axis 25 mm behind its
/// front: a woofer of 200 cm² and a tweeter of 5 cm², each with a solve of its own.
project::Project boxed_two_way() {
    project::Project project = two_way();
    const auto response_at = [](AnglePair angles) { return pulse(100, 0.2 + dipole_gain(angles), 8192); };
    for (project::Driver& driver : project.speakers)
        measure_directions(driver, both_orbits(10), response_at);

    project::SpeakerGeometry& geometry = project.speaker_geometry;
    const std::uint32_t box = geometry.add_enclosure("Speaker");
    project::Enclosure& enclosure = *geometry.find_enclosure(box);
    enclosure.shape = project::Parallelepiped{.width_mm = 200, .height_mm = 350, .depth_mm = 250};
    enclosure.horizontal = enclosure.vertical = {.axis_depth_mm = 25, .mic_distance_mm = 1000};
    geometry.system_reference = box;
    const std::array<std::pair<double, double>, 2> cones = {{{-75.0, 200.0}, {75.0, 5.0}}}; // height, area
    for (std::size_t i = 0; i < cones.size(); ++i) {
        project::Driver& driver = project.speakers[i];
        driver.enclosure_id = box;
        driver.radiators = {
            {.id = geometry.take_id(), .position = project::OnFace{.v_mm = cones[i].first}, .sd_cm2 = cones[i].second}};
    }
    return project;
}

/// Waits until every driver's enclosure solve has landed and the curves have followed; tells whether the rotation
/// correction of each driver now uses its solve.
bool solve_every_driver(TestApp& app) {
    bool solved = true;
    for (const project::Driver& driver : app.project.drivers()) {
        const project::Enclosure& enclosure = *app.project.speaker_geometry.find_enclosure(*driver.enclosure_id);
        for (const acoustics::Plane plane : {acoustics::Plane::Horizontal, acoustics::Plane::Vertical})
            if (const auto description = acoustics::rotation_solve_query(enclosure, driver, plane))
                acoustics::wait_for_enclosure_solve(*description);
        const acoustics::RotationField field = acoustics::build_rotation_field(app.project.speaker_geometry, driver);
        solved &= field.horizontal && field.horizontal->field && field.vertical && field.vertical->field;
    }
    app.run_until_at_rest();
    return solved;
}

/// Moves the turntable's axis, as a drag in the polar view does. The solves are kept, but every measured place is
/// new, so the rebuild evaluates their field afresh. The time is that until the on-axis curves are redrawn, as for any
/// other edit; the off-axis curves follow in the background, held to the goal of an off-axis pass. The interface's
/// share is the processor time of its thread until the curves are redrawn, counting the frames with which the test
/// polls the workers every 0.3 ms, which a window woken by their results would not draw.
void axis_move_to_redrawn_curves(benchmark::State& state) {
    TestApp app;
    app.open(boxed_two_way());
    if (!solve_every_driver(app)) {
        state.SkipWithError("the rotation correction does not use the enclosure's solve");
        return;
    }
    const std::uint32_t box = *app.project.speakers[0].enclosure_id;
    project::MeasurementPose pose = app.project.speaker_geometry.find_enclosure(box)->horizontal;
    double interface_ms = 0.0;
    double all_curves_ms = 0.0;
    for (auto _ : state) {
        const Stopwatch stopwatch;
        const double cpu_before_ms = thread_cpu_ms();
        pose.axis_depth_mm += 0.5;
        app.frame([&] {
            app.editing.changed |= set_measurement_pose(app.project, box, MeasurementAxis::Horizontal, pose).value();
        });
        repeat_until([&] {
            app.frame();
            return !app.engine.recompute_busy();
        });
        state.SetIterationTime(stopwatch.seconds());
        interface_ms += thread_cpu_ms() - cpu_before_ms;
        app.run_until_at_rest();
        all_curves_ms += stopwatch.milliseconds();
    }
    const double iterations = static_cast<double>(state.iterations());
    bench::goal_in_t(state, 100);
    bench::goal_at_most(state, "ui_thread_T", interface_ms / iterations / bench::unit_ms(), 20);
    bench::goal_at_most(state, "with_offaxis_curves_T", all_curves_ms / iterations / bench::unit_ms(), 1500);
}
BENCHMARK(axis_move_to_redrawn_curves)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

/// A wizard's edit of the woofer's splice stored, on the two-way with its solves: its cone's level gain (0), which
/// leaves the radiators as they are, or its area (1), which moves its radiator, so that the store reads the rotation
/// corrections of the measurements before and after, to rebuild them only where the edit moved one.
void splice_edit_stored(benchmark::State& state) {
    TestApp app;
    app.open(boxed_two_way());
    if (!solve_every_driver(app)) {
        state.SkipWithError("the rotation correction does not use the enclosure's solve");
        return;
    }
    project::Project& project = app.project;
    project::SpliceProject splice;
    (void)add_splice_element(splice, project::NearFieldElementKind::Driver);
    splice.elements[0].radiator_id = project.speakers[0].radiators[0].id;
    (void)store_nearfield_splice(project, 0, std::move(splice));
    const bool moves_the_radiator = state.range(0) == 1;
    for (auto _ : state) {
        project::SpliceProject edited = *project.speakers[0].nearfield_splice;
        if (moves_the_radiator)
            edited.elements[0].sd_cm2 = edited.elements[0].sd_cm2 == 200.0 ? 210.0 : 200.0;
        else
            edited.elements[0].level_gain_db += 0.1;
        benchmark::DoNotOptimize(store_nearfield_splice(project, 0, std::move(edited)));
    }
    bench::goal_in_t(state, 2);
}
BENCHMARK(splice_edit_stored)->Arg(0)->Arg(1);

} // namespace
} // namespace korvel::app
