#include "agent/mcp/catalogue.h"
#include "agent/tests/support/assistant_app.h"
#include "bench/support/goal.h"
#include "engine/tests/support/loudspeakers.h"

namespace korvel::agent {
namespace {

void list_every_tool(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(list_tools(tool_table(), negotiate_revision("")).text());
    bench::goal_in_ms(state, 10);
}
BENCHMARK(list_every_tool);

/// A tool runs inside a frame, which it must not hold up.
void read_tool(benchmark::State& state, std::string_view tool) {
    AssistantApp app;
    app.open(engine::fixtures::two_way_with_orbits(10));
    for (auto _ : state)
        benchmark::DoNotOptimize(dispatch_assistant_tool(tool, {app, "Claude", Json()}));
    bench::goal_in_ms(state, 2);
}
BENCHMARK_CAPTURE(read_tool, get_project, "get_project");
BENCHMARK_CAPTURE(read_tool, get_response, "get_response");
BENCHMARK_CAPTURE(read_tool, next_step, "next_step");

} // namespace
} // namespace korvel::agent
