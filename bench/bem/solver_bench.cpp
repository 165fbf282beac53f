#include "base/clock.h"
#include "base/stop_token.h"
#include "bem/cpu/series.h"
#include "bem/tests/support/bodies.h"
#include "bench/support/goal.h"

#include "base/parallel.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace korvel::bem {
namespace {

using namespace bench;

constexpr int frequency_count = 49;
constexpr std::size_t field_point_count = 72;

/// Milliseconds for a whole series of frequencies: the touching series, the systems' assembly and solve, and the
/// field; the assembly and the LU each on its own clock, which side by side add up to more than the systems.
struct Timings {
    double series = 0.0, systems = 0.0, assembly = 0.0, lu = 0.0, field = 0.0;
    /// Processor time, the field left out.
    double cpu = 0.0;

    double solving() const { return series + systems; }
};

/// The vertex pressures of every frequency, one after the other.
using Pressures = std::vector<c64>;

/// Where the pressures of a body are kept between runs, to be compared with those of a later build: the folder
/// named by `KORVEL_BENCH_PRESSURES`, if set.
std::optional<std::filesystem::path> pressures_file(const std::string& body) {
    const char* folder = std::getenv("KORVEL_BENCH_PRESSURES");
    if (folder == nullptr || *folder == '\0')
        return std::nullopt;
    return std::filesystem::path(folder) / (body + ".pressures");
}

/// The largest change of any frequency's pressures from those kept, over their norm, at most 1e-6; the pressures are
/// kept when none were. Nothing without a folder.
void compare_with_kept(benchmark::State& state, const std::string& body, const Pressures& pressures) {
    const std::optional<std::filesystem::path> file = pressures_file(body);
    if (!file)
        return;
    if (!std::filesystem::exists(*file)) {
        std::ofstream out(*file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(pressures.data()),
                  static_cast<std::streamsize>(pressures.size() * sizeof(c64)));
        if (!out.flush())
            state.SkipWithError(("the pressures could not be kept in " + file->string()).c_str());
        return;
    }
    Pressures kept(pressures.size());
    std::ifstream in(*file, std::ios::binary);
    in.read(reinterpret_cast<char*>(kept.data()), static_cast<std::streamsize>(kept.size() * sizeof(c64)));
    if (!in || in.peek() != std::ifstream::traits_type::eof()) {
        state.SkipWithError(("the kept pressures in " + file->string() + " are of another body").c_str());
        return;
    }
    const std::size_t per_frequency = pressures.size() / frequency_count;
    double largest = 0.0;
    for (std::size_t first = 0; first < pressures.size(); first += per_frequency) {
        double difference = 0.0, size = 0.0;
        for (std::size_t index = first; index < first + per_frequency; ++index) {
            difference += std::norm(pressures[index] - kept[index]);
            size += std::norm(kept[index]);
        }
        largest = std::max(largest, std::sqrt(difference / size));
    }
    // In parts per billion, which the figures show to three decimals.
    goal_at_most(state, "change_of_pressures_from_kept_ppb", 1e9 * largest, 1e3);
}

template <class Step>
auto timed(double& elapsed_ms, double& cpu_ms, Step step) {
    const Stopwatch watch;
    const std::clock_t start = std::clock();
    auto result = step();
    elapsed_ms += watch.milliseconds();
    cpu_ms += 1e3 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    return result;
}

/// Solves from `top_hz` down to 20 Hz in equal ratios by the program's own series, with room for two systems, and
/// finds the pressure on a circle around the body. As in the program, a stop token is current.
Timings run_series(const Mesh& mesh, double top_hz, Pressures* pressures_out = nullptr) {
    const StopScope cancellable(StopToken{});
    std::vector<Vec3> points;
    for (double angle = 0.0; points.size() < field_point_count; angle += 2.0 * std::numbers::pi / field_point_count)
        points.push_back({2.0 * std::sin(angle), 0.0, 2.0 * std::cos(angle)});

    Timings ms;
    double field_cpu_ms = 0.0;
    const SystemPlan plan = timed(
        ms.series, ms.cpu, [&] { return plan_plain(mesh, {}, Coupling::BurtonMiller, wavenumber(top_hz)).value(); });
    std::vector<double> ks;
    for (int index = 0; index < frequency_count; ++index)
        ks.push_back(wavenumber(top_hz * std::pow(20.0 / top_hz, index / (frequency_count - 1.0))));
    const auto sources_of = [&](std::size_t index) { return pulsation(mesh.triangles.size(), ks[index]); };
    std::vector<Matrix<c64>> solutions;
    SeriesTimes times;
    const Status solved = timed(ms.systems, ms.cpu, [&] {
        return solve_series(
            plan, ks, sources_of, [&](std::size_t, Matrix<c64> solution) { solutions.push_back(std::move(solution)); },
            2, times);
    });
    solved.value();
    ms.assembly = 1e3 * times.assembly_s;
    ms.lu = 1e3 * times.lu_s;
    for (std::size_t index = 0; index < ks.size(); ++index) {
        const Matrix<c64>& pressures = solutions[index];
        if (pressures_out)
            pressures_out->insert(pressures_out->end(), pressures.values().begin(), pressures.values().end());
        timed(ms.field, field_cpu_ms, [&] {
            return field_at_points(mesh, {pressures, sources_of(index)}, points, ks[index]);
        });
    }
    return ms;
}

/// The goals are for eight cores, so a larger machine lends the solver no more of them.
Timings on_eight_cores(auto run) {
    const ThreadLimit eight_threads(8);
    return run();
}

Timings on_one_core(auto run) {
    const ThreadLimit one_thread(1);
    return run();
}

/// The series once, and each frequency's assembly, LU and field, in T.
void report(benchmark::State& state, const Timings& ms) {
    state.SetIterationTime(ms.solving() / 1e3);
    const double per_frequency = frequency_count * unit_ms();
    state.counters["series_T"] = ms.series / unit_ms();
    state.counters["assembly_T_per_frequency"] = ms.assembly / per_frequency;
    state.counters["lu_T_per_frequency"] = ms.lu / per_frequency;
    state.counters["field_T_per_frequency"] = ms.field / per_frequency;
    // How many cores the systems kept busy on average.
    state.counters["cores"] = ms.cpu / ms.solving();
}

void sphere_of_2420_triangles(benchmark::State& state) {
    const Mesh mesh = sphere(0.1, Solid::Icosahedron, 11);
    const auto run = [&] { return run_series(mesh, 2000.0); };
    for (auto _ : state) {
        Pressures pressures;
        const Timings eight_cores = on_eight_cores([&] { return run_series(mesh, 2000.0, &pressures); });
        compare_with_kept(state, "sphere", pressures);
        report(state, eight_cores);
        goal_at_most(state, "cpu_T_per_frequency", eight_cores.cpu / frequency_count / unit_ms(), 1500.0);
        const Timings one_core = on_one_core(run);
        goal_at_most(state, "share_of_one_cores_time", eight_cores.solving() / one_core.solving(), 1.0 / 6.0);
        // Where the share is lost: each phase's own share of its time on one core.
        state.counters["series_share"] = eight_cores.series / one_core.series;
        state.counters["assembly_share"] = eight_cores.assembly / one_core.assembly;
        state.counters["lu_share"] = eight_cores.lu / one_core.lu;
    }
}
BENCHMARK(sphere_of_2420_triangles)->Iterations(1)->UseManualTime();

void cabinet_of_5000_triangles(benchmark::State& state) {
    // 0.25 m wide, 0.45 m high and 0.3 m deep, in squares of 16 mm: 5,136 triangles.
    const Mesh mesh = cabinet({0.25, 0.45, 0.3}, 0.016);
    state.counters["triangles"] = static_cast<double>(mesh.triangles.size());
    for (auto _ : state) {
        Pressures pressures;
        report(state, on_eight_cores([&] { return run_series(mesh, 1000.0, &pressures); }));
        compare_with_kept(state, "cabinet", pressures);
    }
    goal_in_ms(state, 15'000.0);
}
BENCHMARK(cabinet_of_5000_triangles)->Iterations(1)->UseManualTime();

} // namespace
} // namespace korvel::bem
