#include "bem/tests/support/bodies.h"
#include "bench/support/goal.h"

#include "base/parallel.h"

#include <ctime>

namespace korvel::bem {
namespace {

using namespace bench;

/// One system, assembled on one thread at the top of the body's series, where the most pairs take larger rules.
void assemble_on_one_thread(benchmark::State& state, const Mesh& mesh, double freq_hz) {
    const ThreadLimit one_thread(1);
    const double k = wavenumber(freq_hz);
    const SystemPlan plan = plan_plain(mesh, {}, Coupling::BurtonMiller, k).value();
    const Matrix<c64> sources = pulsation(mesh.triangles.size(), k);
    // Processor time: on a shared core, the wall time also counts the other programs' turns.
    double total_ms = 0.0;
    for (auto _ : state) {
        const std::clock_t start = std::clock();
        benchmark::DoNotOptimize(assemble_system(plan, sources, k).value());
        const double cpu_ms = 1e3 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        state.SetIterationTime(cpu_ms / 1e3);
        total_ms += cpu_ms;
    }
    state.counters["triangles"] = static_cast<double>(mesh.triangles.size());
    state.counters["assembly_T"] = total_ms / static_cast<double>(state.iterations()) / unit_ms();
}

void sphere_assembly_on_one_thread(benchmark::State& state) {
    assemble_on_one_thread(state, sphere(0.1, Solid::Icosahedron, 11), 2000.0);
}
BENCHMARK(sphere_assembly_on_one_thread)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();

void cabinet_assembly_on_one_thread(benchmark::State& state) {
    assemble_on_one_thread(state, cabinet({0.25, 0.45, 0.3}, 0.016), 1000.0);
}
BENCHMARK(cabinet_assembly_on_one_thread)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseManualTime();

/// The same system on eight threads, in wall time: against one thread's figure, what the parallel part loses. Its
/// processor time, summed over the threads, is also given: on a busy machine that is the figure to compare.
void cabinet_assembly_on_eight_threads(benchmark::State& state) {
    const ThreadLimit eight_threads(8);
    const Mesh mesh = cabinet({0.25, 0.45, 0.3}, 0.016);
    const double k = wavenumber(1000.0);
    const SystemPlan plan = plan_plain(mesh, {}, Coupling::BurtonMiller, k).value();
    const Matrix<c64> sources = pulsation(mesh.triangles.size(), k);
    double cpu_ms = 0.0;
    for (auto _ : state) {
        const std::clock_t start = std::clock();
        benchmark::DoNotOptimize(assemble_system(plan, sources, k).value());
        cpu_ms += 1e3 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    }
    state.counters["cpu_T"] = cpu_ms / static_cast<double>(state.iterations()) / unit_ms();
}
BENCHMARK(cabinet_assembly_on_eight_threads)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
} // namespace korvel::bem
