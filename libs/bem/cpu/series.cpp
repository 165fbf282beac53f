#include "bem/cpu/series.h"

#include "base/clock.h"
#include "base/parallel.h"
#include "base/stop_token.h"
#include "bem/lu.h"
#include "bem/solver_pool.h"

#include <future>
#include <optional>

namespace korvel::bem {
namespace {

/// Solves one system, timing it into `lu_s`.
Result<Matrix<c64>> factorise_and_solve(BurtonMillerSystem system, double& lu_s) {
    const Stopwatch watch;
    auto solution = solve_system(std::move(system.matrix), std::move(system.right_sides));
    lu_s += watch.seconds();
    return solution;
}

} // namespace

Status solve_series(const SystemPlan& plan, std::span<const double> ks,
                    FunctionRef<Matrix<c64>(std::size_t)> sources_of,
                    FunctionRef<void(std::size_t, Matrix<c64>)> solved, std::size_t systems_in_memory,
                    SeriesTimes& times) {
    // On one thread the two steps side by side would take two.
    const bool side_by_side = systems_in_memory >= 2 && parallel_thread_count() >= 2;
    const std::optional<StopToken> token = current_stop_token();
    // The factorisation under way, of the system before the one being assembled.
    std::future<Result<Matrix<c64>>> factorising;
    const auto hand_over = [&](std::size_t index) -> Status {
        // An assembly that ended first leaves this thread nothing to do until the factorisation ends: its place goes
        // to the factorisation.
        wait_aside_on_solver_pool([&] { factorising.wait(); });
        auto solution = factorising.get();
        if (!solution)
            return fail(solution.error());
        solved(index, std::move(*solution));
        return {};
    };
    const auto each_in_turn = [&]() -> Status {
        for (std::size_t index = 0; index < ks.size(); ++index) {
            const Stopwatch watch;
            auto system = assemble_system(plan, sources_of(index), ks[index]);
            times.assembly_s += watch.seconds();
            if (factorising.valid())
                if (const Status earlier = hand_over(index - 1); !earlier)
                    return earlier;
            if (!system)
                return fail(system.error());
            if (!side_by_side) {
                auto solution = factorise_and_solve(std::move(*system), times.lu_s);
                if (!solution)
                    return fail(solution.error());
                solved(index, std::move(*solution));
                continue;
            }
            factorising = std::async(std::launch::async, [&, system = std::move(*system)]() mutable {
                std::optional<StopScope> scope;
                if (token)
                    scope.emplace(*token);
                const AheadOnSolverPool ahead;
                return factorise_and_solve(std::move(system), times.lu_s);
            });
        }
        return factorising.valid() ? hand_over(ks.size() - 1) : Status();
    };
    // In a run of the solver's share that counts this thread for the whole series, so that a factorisation beside an
    // assembly never takes its place.
    Status outcome;
    run_on_solver_pool([&] { outcome = each_in_turn(); });
    return outcome;
}

} // namespace korvel::bem
