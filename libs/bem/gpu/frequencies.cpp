#include "bem/gpu/frequencies.h"

#include "base/clock.h"

#include <deque>

namespace korvel::bem {
namespace {

/// The last two solutions. For a given velocity the pressure grows with k, so it is p / k that is extrapolated.
class SolutionHistory {
public:
    void remember(double k, const Matrix<c64>& solution) { older_ = std::exchange(newer_, Entry{k, solution}); }

    std::optional<Matrix<c64>> initial_guess(double k) const {
        if (!newer_ || (older_ && (older_->k == newer_->k || older_->solution.columns() != newer_->solution.columns())))
            return std::nullopt;
        const double beyond = older_ ? (k - newer_->k) / (newer_->k - older_->k) : 0.0;
        Matrix<c64> guess = newer_->solution;
        for (std::size_t index = 0; c64 & value : guess.values()) {
            value *= k / newer_->k;
            if (older_)
                value += beyond * (value - k / older_->k * older_->solution.values()[index++]);
        }
        return guess;
    }

private:
    struct Entry {
        double k;
        Matrix<c64> solution;
    };

    std::optional<Entry> older_;
    std::optional<Entry> newer_;
};

} // namespace

Status solve_frequencies_on_gpu(GpuSystem& system, std::span<const double> ks, SourcesProvider provider,
                                SolutionConsumer consumer) {
    const std::size_t slots = std::min<std::size_t>(system.slot_count(), 2);
    // The sources of the frequencies that the GPU has been given, from the current one on.
    std::deque<Matrix<c64>> pending;
    SolutionHistory history;
    for (std::size_t current = 0; current < ks.size(); ++current, pending.pop_front()) {
        for (std::size_t next = current + pending.size(); next < ks.size() && pending.size() < slots; ++next)
            if (const Status started = system.start(next % slots, pending.emplace_back(provider(next)), ks[next]);
                !started)
                return started;

        Result<ReadSystem> assembled = system.finish(current % slots);
        if (!assembled)
            return fail(assembled.error());
        const Stopwatch solving;
        auto solved = solve_read_system(std::move(*assembled), pending.front(), history.initial_guess(ks[current]));
        system.times.solve += solving.seconds();
        if (!solved)
            return fail(solved.error());
        history.remember(ks[current], solved->solution);
        consumer(current, std::move(*solved));
    }
    return {};
}

} // namespace korvel::bem
