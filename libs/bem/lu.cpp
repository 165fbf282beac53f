#include "bem/lu.h"

#include "base/contract.h"
#include "base/parallel.h"
#include "base/stop_token.h"
#include "bem/blas.h"
#include "bem/solver_pool.h"

#include <utility>

namespace korvel::bem {
namespace {

using blas::Index;

/// Columns factorised together, and the tiles into which the rest of the matrix is updated by them. They are fixed,
/// so that every entry takes its terms in the same order on any number of threads.
constexpr Index panel_columns = 128;
constexpr Index tile_columns = 128;
constexpr Index tile_rows = 512;
/// Rows of the right sides solved by one triangle before their product goes into the other rows.
constexpr Index substitution_rows = 256;

std::size_t tiles_of(Index count, Index size) {
    return static_cast<std::size_t>((count + size - 1) / size);
}

/// Right-looking LU by panels, one panel ahead: while one thread factorises the next panel, the others update the
/// rest of the matrix by the current one.
template <class Value>
class PanelLu {
public:
    PanelLu(Matrix<Value>& matrix, std::vector<Index>& pivots)
        : values_(matrix.values().data()), n_(static_cast<Index>(matrix.rows())), pivots_(pivots) {}

    void run() {
        Index first = 0, end = std::min(n_, panel_columns);
        factorise_panel(first, end);
        while (end < n_) {
            const Index next_end = std::min(n_, end + panel_columns);
            solve_panel_rows(first, end, end, next_end);
            parallel_for(tiles_of(n_ - end, tile_rows),
                         [&](std::size_t tile) { subtract_tile(first, end, row_of(end, tile), end, next_end); });
            update_beside_next_panel(first, end, next_end);
            first = std::exchange(end, next_end);
        }
        swap_left_of_panels();
    }

private:
    Value* at(Index row, Index column) const { return values_ + row + static_cast<std::size_t>(column) * n_; }

    static Index row_of(Index first_row, std::size_t tile) { return first_row + static_cast<Index>(tile) * tile_rows; }

    void factorise_panel(Index first, Index end) {
        blas::factorise(at(first, first), n_ - first, end - first, n_, pivots_.data() + first);
        for (Index row = first; row < end; ++row)
            pivots_[row] += first;
    }

    /// In columns `column`..`column_end`, the interchanges of the panel `first`..`end` and U of its rows.
    void solve_panel_rows(Index first, Index end, Index column, Index column_end) {
        blas::swap_rows(at(0, column), column_end - column, n_, first, end, pivots_.data());
        blas::solve_unit_lower(at(first, first), end - first, n_, at(first, column), column_end - column);
    }

    /// The panel's product taken from one tile of rows below it.
    void subtract_tile(Index first, Index end, Index row, Index column, Index column_end) {
        blas::subtract_product(at(row, first), at(first, column), at(row, column), std::min(tile_rows, n_ - row),
                               column_end - column, end - first, n_);
    }

    /// The columns after the next panel, in tiles, while the first task factorises that panel.
    void update_beside_next_panel(Index first, Index end, Index next_end) {
        const std::size_t columns = tiles_of(n_ - next_end, tile_columns), rows = tiles_of(n_ - end, tile_rows);
        const auto column_of = [&](std::size_t tile) { return next_end + static_cast<Index>(tile) * tile_columns; };
        const auto column_end_of = [&](std::size_t tile) { return std::min(n_, column_of(tile) + tile_columns); };
        parallel_for(columns,
                     [&](std::size_t tile) { solve_panel_rows(first, end, column_of(tile), column_end_of(tile)); });
        parallel_for(1 + columns * rows, [&](std::size_t task) {
            if (task-- == 0)
                factorise_panel(end, next_end);
            else
                subtract_tile(first, end, row_of(end, task % rows), column_of(task / rows), column_end_of(task / rows));
        });
    }

    /// The interchanges of each panel, made in the columns of L to its left.
    void swap_left_of_panels() {
        parallel_for(tiles_of(n_, panel_columns), [&](std::size_t panel) {
            const Index first = static_cast<Index>(panel) * panel_columns, end = std::min(n_, first + panel_columns);
            if (end < n_)
                blas::swap_rows(at(0, first), end - first, n_, end, n_, pivots_.data());
        });
    }

    Value* values_;
    Index n_;
    std::vector<Index>& pivots_;
};

/// Forward and back substitution with the factors, in blocks of rows: a block is solved by its own triangle, and
/// then taken from the rows still to come in tiles of rows on the pool. Without that, one thread would read all of
/// the factors for every right side.
template <class Value>
class Substitution {
public:
    Substitution(const Matrix<Value>& factors, const std::vector<Index>& pivots, Matrix<Value>& right_sides)
        : factors_(factors.values().data()), n_(static_cast<Index>(factors.rows())), pivots_(pivots),
          right_(right_sides.values().data()), count_(static_cast<Index>(right_sides.columns())) {}

    void run() {
        blas::swap_rows(right_, count_, n_, 0, n_, pivots_.data());
        for (Index first = 0; first < n_; first += substitution_rows) {
            const Index end = std::min(n_, first + substitution_rows);
            blas::solve_unit_lower(factor(first, first), end - first, n_, right_ + first, count_);
            take_from_rows(first, end, end, n_);
        }
        for (Index end = n_; end > 0; end -= std::min(end, substitution_rows)) {
            const Index first = end - std::min(end, substitution_rows);
            blas::solve_upper(factor(first, first), end - first, n_, right_ + first, count_);
            take_from_rows(first, end, 0, first);
        }
    }

private:
    const Value* factor(Index row, Index column) const {
        return factors_ + row + static_cast<std::size_t>(column) * n_;
    }

    /// Rows `row`..`row_end` of B less the factors' product with the solved rows `first`..`end`.
    void take_from_rows(Index first, Index end, Index row, Index row_end) {
        parallel_for(tiles_of(row_end - row, tile_rows), [&](std::size_t tile) {
            const Index start = row + static_cast<Index>(tile) * tile_rows;
            blas::subtract_product(factor(start, first), right_ + first, right_ + start,
                                   std::min(tile_rows, row_end - start), count_, end - first, n_);
        });
    }

    const Value* factors_;
    Index n_;
    const std::vector<Index>& pivots_;
    Value* right_;
    Index count_;
};

/// A zero pivot is not looked at: dividing by it makes the solution infinite.
template <class Value>
void lu_solve(Matrix<Value>& matrix, Matrix<Value>& right_sides) {
    const auto n = static_cast<Index>(matrix.rows());
    const auto count = static_cast<Index>(right_sides.columns());
    if (n == 0 || count == 0)
        return;
    blas::run_on_calling_threads();
    std::vector<Index> pivots(matrix.rows());
    run_on_solver_pool([&] {
        PanelLu(matrix, pivots).run();
        Substitution(matrix, pivots, right_sides).run();
    });
}

} // namespace

template <class Value>
Result<Matrix<Value>> solve_system(Matrix<Value> matrix, Matrix<Value> right_sides) {
    require(matrix.rows() == matrix.columns() && matrix.rows() == right_sides.rows() &&
                std::in_range<Index>(matrix.rows()),
            "a square matrix, and right sides of as many rows");
    Result<Matrix<Value>> solution = run_abandonable([a = std::move(matrix), b = std::move(right_sides)]() mutable {
        lu_solve(a, b);
        return std::move(b);
    });
    if (solution && !solution->is_finite())
        return fail("the system has no finite solution: check the mesh for triangles without area");
    return solution;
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
