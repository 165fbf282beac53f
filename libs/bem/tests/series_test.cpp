#include "base/parallel.h"
#include "base/stop_token.h"
#include "bem/cpu/series.h"
#include "bem/lu.h"
#include "bem/tests/support/bodies.h"

#include <gmock/gmock.h>

#include <thread>

namespace korvel::bem {
namespace {

constexpr std::array ks{2.0, 5.0, 9.0, 14.0, 20.0};

struct Outcome {
    Status status;
    std::vector<Matrix<c64>> solutions;
};

/// The series of `ks` on the plan, whose `stop_after`-th solution raises the calling thread's token.
Outcome run(const SystemPlan& plan, std::size_t systems_in_memory, std::optional<std::size_t> stop_after = {}) {
    const StopToken token;
    const StopScope scope(token);
    const std::thread::id caller = std::this_thread::get_id();
    Outcome outcome;
    SeriesTimes times;
    outcome.status = solve_series(
        plan, ks, [&](std::size_t) { return uneven_sources(plan.fold.part_triangle_count(), 2); },
        [&](std::size_t index, Matrix<c64> solution) {
            EXPECT_EQ(index, outcome.solutions.size());
            EXPECT_EQ(std::this_thread::get_id(), caller);
            outcome.solutions.push_back(std::move(solution));
            if (stop_after == index)
                token.raise();
        },
        systems_in_memory, times);
    return outcome;
}

TEST(Series, EachSolutionIsThatOfItsOwnSystemSideBySideOrInTurnOnAnyNumberOfThreads) {
    const Mesh mesh = sphere(0.1, Solid::Octahedron, 6);
    const SystemPlan plan = plan_plain(mesh, {}, Coupling::BurtonMiller, ks.back()).value();
    std::vector<Matrix<c64>> expected;
    for (const double k : ks) {
        BurtonMillerSystem system =
            assemble_system(plan, uneven_sources(plan.fold.part_triangle_count(), 2), k).value();
        expected.push_back(solve_system(std::move(system.matrix), std::move(system.right_sides)).value());
    }
    for (const std::size_t threads : {1, 2, 3, 8}) {
        const ThreadLimit limit(threads);
        for (const std::size_t systems : {1, 2}) {
            const Outcome outcome = run(plan, systems);
            ASSERT_TRUE(outcome.status) << outcome.status.error();
            EXPECT_EQ(outcome.solutions, expected) << threads << " threads, " << systems << " systems";
        }
    }
}

TEST(Series, AStopEndsItAfterTheSolutionsHandedOverSoFar) {
    const Mesh mesh = sphere(0.1, Solid::Octahedron, 4);
    const SystemPlan plan = plan_plain(mesh, {}, Coupling::BurtonMiller, ks.back()).value();
    for (const std::size_t systems : {1, 2}) {
        const Outcome outcome = run(plan, systems, 2);
        ASSERT_FALSE(outcome.status);
        EXPECT_EQ(outcome.status.error(), cancelled_text);
        EXPECT_EQ(outcome.solutions.size(), 3U) << systems << " systems";
    }
    // The plan's storage is whole again for the next series.
    EXPECT_TRUE(run(plan, 2).status);
}

} // namespace
} // namespace korvel::bem
