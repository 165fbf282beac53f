#include "base/allocator.h"
#include "base/job.h"
#include "base/tests/support/abandoned_jobs.h"
#include "bench/support/goal.h"
#include "tests/support/sandbox.h"

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

double median_transform_ms() {
    constexpr int length = 131'072;
    double* samples = fftw_alloc_real(length);
    fftw_complex* bins = fftw_alloc_complex(length / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(length, samples, bins, FFTW_ESTIMATE);
    for (int i = 0; i < length; ++i)
        samples[i] = std::sin(0.001 * i * i);

    std::vector<double> times_ms(301);
    for (double& time_ms : times_ms) {
        const auto start = std::chrono::steady_clock::now();
        fftw_execute(plan);
        time_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    fftw_destroy_plan(plan);
    fftw_free(bins);
    fftw_free(samples);
    std::ranges::sort(times_ms);
    return times_ms[times_ms.size() / 2];
}

/// Prints each figure beside its goal, and remembers a miss.
class GoalReporter final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override {
        std::printf("T = %.3f ms\n", korvel::bench::unit_ms());
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            report(run);
        std::fflush(stdout);
    }

    bool missed() const { return missed_; }

private:
    void report(const Run& run) {
        const std::string name =
            run.run_name.function_name + (run.run_name.args.empty() ? "" : "/") + run.run_name.args;
        if (run.error_occurred) {
            std::printf("%-52s %s: %s\n", name.c_str(), verdict(false), run.error_message.c_str());
            return;
        }
        const double unit_ms = korvel::bench::unit_ms();
        const double time_ms = 1e3 * run.real_accumulated_time / static_cast<double>(run.iterations);
        std::printf("%-52s %11.3f ms %10.2f T", name.c_str(), time_ms, time_ms / unit_ms);
        if (const auto goal = run.counters.find("goal_ms"); goal != run.counters.end())
            std::printf("   goal %.1f T  %s", goal->second / unit_ms, verdict(time_ms <= goal->second));
        std::printf("\n");

        for (const auto& [figure, counter] : run.counters) {
            if (figure.starts_with("goal"))
                continue;
            std::printf("    %-48s %11.3f", figure.c_str(), counter.value);
            if (const auto goal = run.counters.find("goal:" + figure); goal != run.counters.end())
                std::printf("%19sgoal %g  %s", "", goal->second.value, verdict(counter <= goal->second));
            std::printf("\n");
        }
    }

    const char* verdict(bool met) {
        missed_ |= !met;
        return met ? "ok" : "MISS";
    }

    bool missed_ = false;
};

} // namespace

double korvel::bench::unit_ms() {
    static const double measured = median_transform_ms();
    return measured;
}

int main(int argc, char** argv) {
    korvel::keep_freed_memory();
    const korvel::testing_support::Sandbox sandbox;
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    korvel::join_abandoned_jobs();
    return reporter.missed() ? 1 : 0;
}
