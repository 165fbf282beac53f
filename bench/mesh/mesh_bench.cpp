#include "bench/support/goal.h"
#include "mesh/tests/support/cabinets.h"

namespace korvel::mesh {
namespace {

void meshing_a_tower_with_four_elements(benchmark::State& state) {
    const Cabinet cabinet = fixtures::tower();
    for (auto _ : state)
        state.counters["triangles"] = static_cast<double>(fixtures::splice_mesh(cabinet).value().triangles.size());
    bench::goal_in_t(state, 300);
}
BENCHMARK(meshing_a_tower_with_four_elements);

} // namespace
} // namespace korvel::mesh
