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
#include <map>
#include <string>

namespace {

/// T as the transforms timed it: their median, and the tenth and ninetieth percentiles that bound its spread.
struct UnitTimes {
    double median_ms, low_ms, high_ms;
};

UnitTimes time_the_unit() {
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
    return {.median_ms = times_ms[times_ms.size() / 2],
            .low_ms = times_ms[times_ms.size() / 10],
            .high_ms = times_ms[times_ms.size() * 9 / 10]};
}

const UnitTimes& unit_times() {
    static const UnitTimes measured = time_the_unit();
    return measured;
}

/// Prints each figure beside its goal, and remembers a miss. With repetitions, each repetition and the mean are shown
/// without a verdict, the median is judged, and the fastest repetition follows; the spread (stddev, cv) has no goal.
class GoalReporter final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override {
        std::printf("T = %.3f ms\n", korvel::bench::unit_ms());
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            report(run);
        if (!runs.empty() && runs.front().run_type == Run::RT_Aggregate)
            report_fastest(runs.front());
        std::fflush(stdout);
    }

    bool missed() const { return missed_; }

private:
    /// What a row of figures is, and so whether its goals apply.
    enum class Row { Judged, Shown, Spread };

    static std::string name_of(const Run& run) {
        return run.run_name.function_name + (run.run_name.args.empty() ? "" : "/") + run.run_name.args;
    }

    static double time_ms(const Run& run) {
        return 1e3 * run.real_accumulated_time / static_cast<double>(run.iterations);
    }

    static Row row_of(const Run& run) {
        if (run.run_type == Run::RT_Iteration)
            return run.repetitions > 1 ? Row::Shown : Row::Judged;
        if (run.aggregate_name == "median")
            return Row::Judged;
        return run.aggregate_name == "mean" ? Row::Shown : Row::Spread;
    }

    void report(const Run& run) {
        const std::string name =
            name_of(run) + (run.run_type == Run::RT_Aggregate ? "_" + run.aggregate_name : std::string());
        if (run.error_occurred) {
            std::printf("%-52s %s: %s\n", name.c_str(), verdict(false), run.error_message.c_str());
            return;
        }
        const Row row = row_of(run);
        if (run.run_type == Run::RT_Iteration && row == Row::Shown) {
            double& fastest_ms = fastest_ms_.try_emplace(name_of(run), time_ms(run)).first->second;
            fastest_ms = std::min(fastest_ms, time_ms(run));
        }
        if (run.aggregate_unit == benchmark::kPercentage)
            std::printf("%-52s %12.1f %%", name.c_str(), 100.0 * run.real_accumulated_time);
        else
            print_time(name, time_ms(run));
        if (const auto goal = run.counters.find("goal_ms"); goal != run.counters.end() && row != Row::Spread) {
            std::printf("   goal %.1f T", goal->second / korvel::bench::unit_ms());
            judge(row, time_ms(run) <= goal->second);
            if (row == Row::Judged)
                note_unit_spread(time_ms(run), goal->second);
        }
        if (!run.report_label.empty() && row == Row::Judged)
            std::printf("   (%s)", run.report_label.c_str());
        std::printf("\n");

        for (const auto& [figure, counter] : run.counters) {
            if (figure.starts_with("goal"))
                continue;
            std::printf("    %-48s %11.3f", figure.c_str(), counter.value);
            if (const auto goal = run.counters.find("goal:" + figure);
                goal != run.counters.end() && row != Row::Spread) {
                std::printf("%19sgoal %g", "", goal->second.value);
                judge(row, counter <= goal->second);
            }
            std::printf("\n");
        }
    }

    /// Says so where the figure's verdict turns on T alone: the goal, in T, lies between the figure counted in the
    /// slower and in the faster transforms of the spread that T was timed with.
    static void note_unit_spread(double ms, double goal_ms) {
        const UnitTimes& unit = unit_times();
        const double goal_t = goal_ms / unit.median_ms;
        const double low_t = ms / unit.high_ms;
        const double high_t = ms / unit.low_ms;
        if (low_t <= goal_t && goal_t <= high_t)
            std::printf("   (the goal lies within the spread of T itself: %.2f to %.2f T)", low_t, high_t);
    }

    /// The fastest repetition, after the aggregates: shown beside the judged median, never judged itself.
    void report_fastest(const Run& aggregate) {
        const auto fastest = fastest_ms_.find(name_of(aggregate));
        if (fastest == fastest_ms_.end())
            return;
        print_time(name_of(aggregate) + "_min", fastest->second);
        std::printf("\n");
    }

    static void print_time(const std::string& name, double ms) {
        std::printf("%-52s %11.3f ms %10.2f T", name.c_str(), ms, ms / korvel::bench::unit_ms());
    }

    void judge(Row row, bool met) {
        if (row == Row::Judged)
            std::printf("  %s", verdict(met));
    }

    const char* verdict(bool met) {
        missed_ |= !met;
        return met ? "ok" : "MISS";
    }

    bool missed_ = false;
    std::map<std::string, double> fastest_ms_;
};

} // namespace

double korvel::bench::unit_ms() {
    return unit_times().median_ms;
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
