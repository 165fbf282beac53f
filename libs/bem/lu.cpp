#include "bem/lu.h"

#include "base/contract.h"
#include "base/parallel.h"
#include "base/stop_token.h"
#include "bem/blas.h"
#include "bem/solver_pool.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace korvel::bem {
namespace {

using blas::Index;

/// Columns factorised together, and the tiles of rows in which the rest of the matrix is updated by them. They are
/// fixed, so that every entry takes its terms in the same order on any number of threads.
constexpr Index panel_columns = 96;
/// The first panel, and those of the last columns, are narrower: until the first is factorised no other work is ready,
/// and at the end each panel waits for the one before it.
constexpr Index narrow_panel_columns = 48;
constexpr Index narrow_end_columns = 384;
constexpr Index tile_rows = 256;
/// Tiles of rows in the update that the next panel waits for: that of the block just right of a panel.
constexpr Index near_tile_rows = 128;
/// Blocks of columns whose work goes before all other.
constexpr Index look_ahead = 1;
/// Rows of the right sides solved by one triangle before their product is taken from the other rows, in tiles of
/// the same rows.
constexpr Index substitution_rows = 128;

std::size_t tiles_of(Index count, Index size) {
    return static_cast<std::size_t>((count + size - 1) / size);
}

/// Right-looking LU by panels, each piece of work run as soon as its inputs are ready, so that no thread waits for the
/// others at the end of a panel. A block of columns as wide as a panel goes through a fixed list of steps: the update
/// by each panel to its left in turn, then its own factorisation. An update is a head, which one thread runs (the
/// panel's interchanges and U of its rows in the block), and then the product of the panel's L with that U, taken
/// from the rows below in tiles, which the threads share. Once factorised, the block is a panel for those to its
/// right.
template <class Value>
class PanelLu {
public:
    PanelLu(Matrix<Value>& matrix, std::vector<Index>& pivots, StopToken stop)
        : values_(matrix.values().data()), n_(static_cast<Index>(matrix.rows())), pivots_(pivots),
          stop_(std::move(stop)), starts_(block_starts(n_)), blocks_(starts_.size() - 1), updates_left_(blocks_.size()),
          swapped_to_(blocks_.size()), swapping_(blocks_.size()) {
        for (Index panel = 0; panel < block_count(); ++panel) {
            updates_left_[static_cast<std::size_t>(panel)] = block_count() - 1 - panel;
            swapped_to_[static_cast<std::size_t>(panel)] = panel + 1;
        }
        blocks_swapped_ = block_count() > 0 ? 1 : 0;
    }

    /// Whether the factors are whole: false once the token was raised, when the work ends after the tasks at hand.
    bool run() {
        parallel_for(parallel_thread_count(), [&](std::size_t) { work(); });
        return !stopped_;
    }

private:
    /// One piece of work: in the block of columns `block`, at its step `step`, the head or a tile of rows.
    struct Task {
        Index block, step;
        std::optional<std::size_t> tile;
    };

    /// The interchanges of the panels `first`..`end` - 1, made in the columns of the panel `panel` to their left.
    struct LeftSwaps {
        Index panel, first, end;
    };

    /// How far one block of columns has come.
    struct Progress {
        Index step = 0;
        bool head_taken = false, head_done = false;
        std::size_t tiles_taken = 0, tiles_done = 0;
    };

    Value* at(Index row, Index column) const { return values_ + row + static_cast<std::size_t>(column) * n_; }

    /// The first column of each block, and n after the last.
    static std::vector<Index> block_starts(Index n) {
        std::vector<Index> starts{0};
        while (starts.back() < n) {
            const Index first = starts.back();
            const bool narrow = first == 0 || n - first <= narrow_end_columns;
            starts.push_back(std::min(n, first + (narrow ? narrow_panel_columns : panel_columns)));
        }
        return starts;
    }

    Index first_of(Index block) const { return starts_[static_cast<std::size_t>(block)]; }
    Index end_of(Index block) const { return starts_[static_cast<std::size_t>(block) + 1]; }
    Index block_count() const { return static_cast<Index>(blocks_.size()); }

    /// Step `step` of a block below its own number is the update by that panel; the last is its factorisation.
    Index tile_rows_of(Index block, Index step) const { return step + 1 == block ? near_tile_rows : tile_rows; }
    std::size_t tiles_of_step(Index block, Index step) const {
        return step < block ? tiles_of(n_ - end_of(step), tile_rows_of(block, step)) : 0;
    }

    /// Takes ready tasks until every panel is factorised and its rows are interchanged to its left. The
    /// interchanges fill the time of threads that find no other task. A thread that finds none at all waits for a
    /// task to end, so no task is ever bound to a thread and a thread the pool does not lend still leaves the work
    /// whole.
    void work() {
        std::unique_lock lock(mutex_);
        while ((factorised_ < block_count() || blocks_swapped_ < block_count()) && !failed_ && !stopped_) {
            if (stop_.is_raised()) {
                stopped_ = true;
                ready_.notify_all();
            } else if (const std::optional<Task> task = take_ready_task()) {
                run_unlocked(lock, ready_, failed_, [&] { do_task(*task); });
                end_task(*task);
            } else if (const std::optional<LeftSwaps> swaps = take_left_swaps()) {
                run_unlocked(lock, ready_, failed_, [&] { swap_left(*swaps); });
                end_left_swaps(*swaps);
            } else {
                ready_.wait(lock);
            }
        }
    }

    /// The rows of a panel's L may be interchanged once no update reads them, by the panels factorised so far.
    std::optional<LeftSwaps> take_left_swaps() {
        for (Index panel = 0; panel < factorised_; ++panel) {
            const auto index = static_cast<std::size_t>(panel);
            if (updates_left_[index] == 0 && !swapping_[index] && swapped_to_[index] < factorised_) {
                swapping_[index] = true;
                return LeftSwaps{panel, swapped_to_[index], factorised_};
            }
        }
        return std::nullopt;
    }

    void end_left_swaps(const LeftSwaps& swaps) {
        const auto index = static_cast<std::size_t>(swaps.panel);
        swapping_[index] = false;
        swapped_to_[index] = swaps.end;
        if (swaps.end == block_count())
            ++blocks_swapped_;
        ready_.notify_all();
    }

    /// The blocks next in line to be factorised come first; then the oldest panel's updates, so that no block falls
    /// so far behind that its remaining updates, one after the other, hold up the end.
    std::optional<Task> take_ready_task() {
        const auto rank = [&](Index block) {
            const Index step = blocks_[static_cast<std::size_t>(block)].step;
            return block < factorised_ + look_ahead ? std::pair(Index(-1), block) : std::pair(step, block);
        };
        std::optional<Index> chosen;
        for (Index block = factorised_; block < block_count(); ++block)
            if (has_ready_task(block) && (!chosen || rank(block) < rank(*chosen)))
                chosen = block;
        if (!chosen)
            return std::nullopt;
        Progress& progress = blocks_[static_cast<std::size_t>(*chosen)];
        if (!std::exchange(progress.head_taken, true))
            return Task{*chosen, progress.step, std::nullopt};
        return Task{*chosen, progress.step, progress.tiles_taken++};
    }

    /// A head is ready once the step before has ended and, for an update, its panel is factorised; a tile, once its
    /// head has ended. The factorisation is the head of the block's last step.
    bool has_ready_task(Index block) const {
        const Progress& progress = blocks_[static_cast<std::size_t>(block)];
        if (!progress.head_taken)
            return progress.step == block || progress.step < factorised_;
        return progress.head_done && progress.tiles_taken < tiles_of_step(block, progress.step);
    }

    void end_task(const Task& task) {
        Progress& progress = blocks_[static_cast<std::size_t>(task.block)];
        if (task.tile)
            ++progress.tiles_done;
        else
            progress.head_done = true;
        if (progress.tiles_done < tiles_of_step(task.block, task.step)) {
            if (!task.tile)
                ready_.notify_all();
            return;
        }
        progress = Progress{.step = task.step + 1};
        if (task.step == task.block)
            ++factorised_;
        else
            --updates_left_[static_cast<std::size_t>(task.step)];
        ready_.notify_all();
    }

    void do_task(const Task& task) {
        if (task.step == task.block)
            factorise(task.block);
        else if (task.tile)
            subtract_tile(task.step, task.block, *task.tile, tile_rows_of(task.block, task.step));
        else
            solve_rows(task.step, task.block);
    }

    void factorise(Index panel) {
        const Index first = first_of(panel), end = end_of(panel);
        blas::factorise(at(first, first), n_ - first, end - first, n_, pivots_.data() + first);
        for (Index row = first; row < end; ++row)
            pivots_[row] += first;
    }

    /// In the block, the interchanges of the panel and U of its rows.
    void solve_rows(Index panel, Index block) {
        const Index first = first_of(panel), end = end_of(panel), column = first_of(block);
        const Index width = end_of(block) - column;
        blas::swap_rows(at(0, column), width, n_, first, end, pivots_.data());
        blas::solve_unit_lower(at(first, first), end - first, n_, at(first, column), width);
    }

    /// The product of L of the panel with U of its rows in the block, taken from one tile of rows below the panel.
    void subtract_tile(Index panel, Index block, std::size_t tile, Index rows) {
        const Index first = first_of(panel), end = end_of(panel), column = first_of(block);
        const Index row = end + static_cast<Index>(tile) * rows;
        blas::subtract_product(at(row, first), at(first, column), at(row, column), std::min(rows, n_ - row),
                               end_of(block) - column, end - first, n_);
    }

    void swap_left(const LeftSwaps& swaps) {
        const Index column = first_of(swaps.panel);
        blas::swap_rows(at(0, column), end_of(swaps.panel) - column, n_, first_of(swaps.first), end_of(swaps.end - 1),
                        pivots_.data());
    }

    Value* values_;
    Index n_;
    std::vector<Index>& pivots_;
    const StopToken stop_;

    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<Index> starts_;
    std::vector<Progress> blocks_;
    /// For each panel: the updates by it still to end, the panels whose interchanges its rows have been through, and
    /// whether a thread is at them.
    std::vector<Index> updates_left_, swapped_to_;
    std::vector<bool> swapping_;
    /// Panels whose rows have been through every interchange after them.
    Index blocks_swapped_ = 0;
    /// Panels factorised, which are always the first ones.
    Index factorised_ = 0;
    bool failed_ = false, stopped_ = false;
};

/// Forward and back substitution with the factors, in blocks of rows: a block is solved by its own triangle, and
/// then taken from the rows still to come in tiles of rows on the pool. Without that, one thread would read all of
/// the factors for every right side.
template <class Value>
class Substitution {
public:
    Substitution(const Matrix<Value>& factors, const std::vector<Index>& pivots, Matrix<Value>& right_sides,
                 StopToken stop)
        : factors_(factors.values().data()), n_(static_cast<Index>(factors.rows())), pivots_(pivots),
          right_(right_sides.values().data()), count_(static_cast<Index>(right_sides.columns())),
          stop_(std::move(stop)) {}

    /// Whether the right sides are solved: false once the token was raised, looked at between blocks of rows.
    bool run() {
        blas::swap_rows(right_, count_, n_, 0, n_, pivots_.data());
        const Index blocks = static_cast<Index>(tiles_of(n_, substitution_rows));
        solve_block(0, Half::Lower);
        for (Index block = 0; block + 1 < blocks; ++block) {
            if (stop_.is_raised())
                return false;
            take_from_rows(block, block + 1, blocks, Half::Lower);
        }
        solve_block(blocks - 1, Half::Upper);
        for (Index block = blocks - 1; block > 0; --block) {
            if (stop_.is_raised())
                return false;
            take_from_rows(block, 0, block, Half::Upper);
        }
        return true;
    }

private:
    enum class Half { Lower, Upper };

    const Value* factor(Index row, Index column) const {
        return factors_ + row + static_cast<std::size_t>(column) * n_;
    }

    Index first_of(Index block) const { return block * substitution_rows; }
    Index end_of(Index block) const { return std::min(n_, first_of(block) + substitution_rows); }

    void solve_block(Index block, Half half) {
        const Index first = first_of(block), size = end_of(block) - first;
        if (half == Half::Lower)
            blas::solve_unit_lower(factor(first, first), size, n_, right_ + first, count_);
        else
            blas::solve_upper(factor(first, first), size, n_, right_ + first, count_);
    }

    /// The blocks of rows `row_block`..`row_block_end` of B less the factors' product with the solved block `block`.
    /// The block solved next is taken first and solved by the same task, so that its triangle is read while the
    /// other tasks are still at their products.
    void take_from_rows(Index block, Index row_block, Index row_block_end, Half half) {
        const Index first = first_of(block), end = end_of(block);
        const Index next = half == Half::Lower ? row_block : row_block_end - 1;
        const auto rows_of = [&](std::size_t task) {
            const Index other = row_block + static_cast<Index>(task) - 1;
            return task == 0 ? next : other < next ? other : other + 1;
        };
        parallel_for(static_cast<std::size_t>(row_block_end - row_block), [&](std::size_t task) {
            const Index rows = rows_of(task), start = first_of(rows);
            blas::subtract_product(factor(start, first), right_ + first, right_ + start, end_of(rows) - start, count_,
                                   end - first, n_);
            if (task == 0)
                solve_block(next, half);
        });
    }

    const Value* factors_;
    Index n_;
    const std::vector<Index>& pivots_;
    Value* right_;
    Index count_;
    const StopToken stop_;
};

/// A zero pivot is not looked at: dividing by it makes the solution infinite. Fails with "cancelled" once the calling
/// thread's token is raised, after the tasks at hand: the pool's workers have no token of their own.
template <class Value>
Status lu_solve(Matrix<Value>& matrix, Matrix<Value>& right_sides) {
    const auto n = static_cast<Index>(matrix.rows());
    const auto count = static_cast<Index>(right_sides.columns());
    if (n == 0 || count == 0)
        return {};
    blas::run_on_calling_threads();
    const StopToken stop = current_stop_token().value_or(StopToken());
    std::vector<Index> pivots(matrix.rows());
    bool solved = false;
    run_on_solver_pool(
        [&] { solved = PanelLu(matrix, pivots, stop).run() && Substitution(matrix, pivots, right_sides, stop).run(); });
    return solved ? Status() : fail(cancelled_text);
}

} // namespace

template <class Value>
Result<Matrix<Value>> solve_system(Matrix<Value> matrix, Matrix<Value> right_sides) {
    require(matrix.rows() == matrix.columns() && matrix.rows() == right_sides.rows() &&
                std::in_range<Index>(matrix.rows()),
            "a square matrix, and right sides of as many rows");
    if (stop_requested())
        return fail(cancelled_text);
    if (const Status solved = lu_solve(matrix, right_sides); !solved)
        return fail(solved.error());
    if (!right_sides.is_finite())
        return fail("the system has no finite solution: check the mesh for triangles without area");
    return right_sides;
}

Result<Matrix<c32>> right_sides_from_operator(const Matrix<c32>& operator_values, const Matrix<c64>& sources) {
    const std::size_t n = operator_values.rows();
    require(n > 0 && operator_values.columns() == sources.rows(), "an operator with a column for each source value");
    // Blocks of rows, so that one source's column spreads over the cores.
    constexpr std::size_t block_rows = 256;
    const std::size_t blocks = (n + block_rows - 1) / block_rows;
    Matrix<c32> right_sides(n, sources.columns());
    const Status formed = for_each_until_stopped(blocks * sources.columns(), [&](std::size_t task) {
        const std::size_t source = task / blocks, first = task % blocks * block_rows;
        const std::span<c32> block = right_sides.column(source).subspan(first, std::min(block_rows, n - first));
        for (std::size_t column = 0; column < sources.rows(); ++column) {
            const auto value = c32(sources(column, source));
            if (value == 0.0F)
                continue;
            const std::span<const c32> terms = operator_values.column(column).subspan(first, block.size());
            for (std::size_t row = 0; row < block.size(); ++row)
                block[row] += value * terms[row];
        }
    });
    if (!formed)
        return fail(formed.error());
    return right_sides;
}

template Result<Matrix<c64>> solve_system(Matrix<c64>, Matrix<c64>);
template Result<Matrix<c32>> solve_system(Matrix<c32>, Matrix<c32>);

} // namespace korvel::bem
