#include "app/history/snapshot.h"
#include "bench/support/goal.h"
#include "project/tests/support/sample_projects.h"

namespace korvel::app {
namespace {

/// What a commit costs at worst: a snapshot of 4 drivers with 144 measurements each, compared to the very end.
void snapshot_and_comparison(benchmark::State& state) {
    project::Project project = project::project_of(4);
    for (project::Driver& driver : project.speakers) {
        driver.measurements.assign(144, project::full_measurement());
        for (project::OffAxisMeasurement& measurement : driver.measurements)
            measurement.raw_spk_ir = project::ramp(24000);
    }
    const SnapshotData baseline = extract_snapshot_data(project, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(extract_snapshot_data(project, {}) == baseline);
    bench::goal_in_t(state, 10);
}
BENCHMARK(snapshot_and_comparison);

} // namespace
} // namespace korvel::app
