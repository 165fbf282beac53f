#include "base/allocator.h"
#include "base/clock.h"
#include "base/files.h"
#include "bench/support/goal.h"
#include "bench/support/memory.h"
#include "project/file/project_file.h"
#include "project/tests/support/sample_projects.h"
#include "tests/support/sandbox.h"

#include <malloc.h>
#include <zstd.h>

#include <fstream>
#include <random>

namespace korvel::project {
namespace {

constexpr std::size_t n_drivers = 4;
constexpr int n_angles = 72;
constexpr std::size_t n_samples = 96'000;
constexpr double samples_mb = n_drivers * n_angles * n_samples * sizeof(double) / 1e6;
constexpr double extra_memory_goal_mb = 100.0;

/// Full polar sets of decaying noise.
Project large_project() {
    std::mt19937_64 random(1);
    std::uniform_real_distribution noise(-1.0, 1.0);
    Project project = project_of(n_drivers);
    for (Driver& driver : project.speakers) {
        for (int angle = 0; angle < n_angles; ++angle) {
            std::vector<double> ir(n_samples);
            double envelope = 1.0;
            for (double& sample : ir)
                sample = noise(random) * (envelope *= 0.9999);
            driver.measurement_at_or_insert(5 * angle, 0).raw_spk_ir = std::move(ir);
        }
    }
    return project;
}

template <class Work>
double elapsed_ms(Work work) {
    const Stopwatch watch;
    work();
    return watch.milliseconds();
}

/// The large project, its file, and what zstd alone takes to decompress the same text, from memory to memory.
struct Subject {
    Subject() {
        write_project_file(path, project).value();
        std::string json = read_project_file(path).value();
        std::string frame(ZSTD_compressBound(json.size()), '\0');
        frame.resize(ZSTD_compress(frame.data(), frame.size(), json.data(), json.size(), 3));
        bare_decompression_ms =
            elapsed_ms([&] { ZSTD_decompress(json.data(), json.size(), frame.data(), frame.size()); });
    }

    const Project project = large_project();
    TemporaryFolder folder;
    const std::filesystem::path path = folder / "large.kvl";
    double bare_decompression_ms = 0.0;
};

const Subject& subject() {
    static const Subject instance;
    return instance;
}

using bench::peak_memory_mb;
using bench::restart_peak_memory_mb;

void save_large_project(benchmark::State& state) {
    const Subject& large = subject();
    const double before_mb = restart_peak_memory_mb();
    for (auto _ : state)
        write_project_file(large.path, large.project).value();
    bench::goal_in_t(state, 700.0);
    bench::goal_at_most(state, "extra_mb", peak_memory_mb() - before_mb, extra_memory_goal_mb);
}
BENCHMARK(save_large_project)->Iterations(3);

/// Like the bare decompression, the timed loads write to pages that the process already has. The first one, reported
/// apart, also pays the system for 221 MB of new pages, which in a virtual machine can cost more than all the rest.
void load_large_project(benchmark::State& state) {
    const Subject& large = subject();
    const auto load = [&] { benchmark::DoNotOptimize(load_project_file(large.path).value()); };
    const double before_mb = restart_peak_memory_mb();
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    state.counters["first_load_ms"] = elapsed_ms(load);
    for (auto _ : state)
        load();
    bench::goal_in_ms(state, 3.0 * large.bare_decompression_ms);
    bench::goal_at_most(state, "extra_mb", peak_memory_mb() - before_mb - samples_mb, extra_memory_goal_mb);
}
BENCHMARK(load_large_project)->Iterations(3);

void copy_large_project(benchmark::State& state) {
    const Subject& large = subject();
    for (auto _ : state) {
        Project copy = large.project;
        benchmark::DoNotOptimize(copy);
    }
    bench::goal_in_t(state, 3.0);
}
BENCHMARK(copy_large_project);

} // namespace
} // namespace korvel::project
