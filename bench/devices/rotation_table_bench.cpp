#include "bench/support/goal.h"
#include "devices/rotation_table/ports.h"
#include "devices/rotation_table/table_link.h"

namespace korvel::devices {
namespace {

/// A worker's report of its position, from the worker's side of the channel to the interface thread's frame.
void status_report_to_the_interface_thread(benchmark::State& state) {
    const WorkerEnds ends{std::make_shared<Channel<TableCommand>>(), std::make_shared<Channel<TableReport>>(), {}};
    float angle_deg = 0.0F;
    for (auto _ : state) {
        ends.report(Position{angle_deg += 0.1F});
        ends.report(Moving{true});
        for (const TableReport& report : ends.reports->drain())
            benchmark::DoNotOptimize(report);
    }
    bench::goal_in_t(state, 0.1);
}
BENCHMARK(status_report_to_the_interface_thread)->Iterations(100000);

/// The serial ports and the Tic controllers of this machine.
void listing_the_ports(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(list_rotation_table_ports());
    bench::goal_in_ms(state, 5.0);
}
BENCHMARK(listing_the_ports)->Iterations(50);

} // namespace
} // namespace korvel::devices
