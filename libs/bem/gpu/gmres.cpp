#include "bem/gpu/gmres.h"

#include "base/contract.h"
#include "base/parallel.h"
#include "base/stop_token.h"
#include "bem/blas.h"
#include "bem/lu.h"
#include "bem/solver_pool.h"

#include <cfloat>
#include <utility>

namespace korvel::bem {
namespace {

constexpr double tolerance = 1e-5;
constexpr std::size_t longest_cycle = 150;
constexpr std::size_t most_products = 600;

using Vector = std::span<c32>;
using ConstVector = std::span<const c32>;

Matrix<c32> multiply_block(const Matrix<c32>& left, const Matrix<c32>& right) {
    require(left.columns() == right.rows(), "the sizes of a product agree");
    Matrix<c32> product(left.rows(), right.columns());
    if (product.values().empty() || right.rows() == 0)
        return product;
    // In tiles of rows of a fixed height, so that a product is the same on any number of threads.
    constexpr std::size_t tile_rows = 256;
    const auto rows = static_cast<blas::Index>(left.rows()), inner = static_cast<blas::Index>(right.rows());
    blas::run_on_calling_threads();
    run_on_solver_pool([&] {
        parallel_for((left.rows() + tile_rows - 1) / tile_rows, [&](std::size_t tile) {
            const std::size_t row = tile * tile_rows;
            blas::multiply(&left(row, 0), rows, right.values().data(), inner, &product(row, 0), rows,
                           static_cast<blas::Index>(std::min(tile_rows, left.rows() - row)),
                           static_cast<blas::Index>(right.columns()), inner);
        });
    });
    return product;
}

double norm_of(ConstVector vector) {
    double sum = 0.0;
    for (const c32 value : vector)
        sum += std::norm(c64(value));
    return std::sqrt(sum);
}

c32 inner_product(ConstVector first, ConstVector second) {
    c32 sum;
    for (std::size_t row = 0; row < first.size(); ++row)
        sum += std::conj(first[row]) * second[row];
    return sum;
}

void add_multiple(Vector sum, c32 factor, ConstVector vector) {
    for (std::size_t row = 0; row < sum.size(); ++row)
        sum[row] += factor * vector[row];
}

void normalise(Vector vector, double norm) {
    for (c32& value : vector)
        value *= static_cast<float>(1.0 / norm);
}

/// A Givens rotation.
struct Rotation {
    double cosine;
    c64 sine;

    /// The one that turns `lower` into zero.
    static Rotation clearing(c64 upper, c64 lower) {
        if (upper == 0.0)
            return {0.0, 1.0};
        const double length = std::hypot(std::abs(upper), std::abs(lower));
        return {std::abs(upper) / length, upper / std::abs(upper) * std::conj(lower) / length};
    }

    void apply(c64& upper, c64& lower) const {
        lower = cosine * lower - std::conj(sine) * std::exchange(upper, cosine * upper + sine * lower);
    }
};

/// The iteration on one right side. Its vectors are in single precision, its small least-squares problem in double.
class ColumnState {
public:
    ColumnState(ConstVector right_side, Vector solution)
        : b_(right_side), x_(solution), basis_(b_.size(), std::clamp<std::size_t>(b_.size(), 1, longest_cycle) + 1),
          rhs_norm_(std::max(DBL_MIN, norm_of(b_))) {}

    bool active = true;
    bool in_cycle = false;
    std::size_t products = 0;

    ConstVector solution() const { return x_; }
    ConstVector newest_vector() const { return basis_.column(rotations_.size()); }
    bool has_converged() const { return residual_norm_ / rhs_norm_ <= tolerance; }

    /// Takes A x for the guess, which is dropped if it is worse than none.
    void take_first_residual(ConstVector product) {
        measure_residual(product);
        if (residual_norm_ > rhs_norm_) {
            std::ranges::fill(x_, 0.0F);
            std::ranges::copy(b_, basis_.column(0).begin());
            residual_norm_ = norm_of(b_);
        }
        active = residual_norm_ / rhs_norm_ > tolerance;
    }

    /// Takes A x after a cycle; another one is worth it only if this one halved the residual.
    void take_residual(ConstVector product) {
        const double before = residual_norm_;
        measure_residual(product);
        active = !has_converged() && products < most_products && residual_norm_ <= 0.5 * before;
    }

    void start_cycle() {
        normalise(basis_.column(0), residual_norm_);
        triangle_.clear();
        rotations_.clear();
        rotated_rhs_ = {residual_norm_};
        in_cycle = true;
    }

    /// One step of Arnoldi's process, given A times the newest vector.
    void take_step(ConstVector product) {
        ++products;
        const std::size_t step = rotations_.size();
        const Vector next = basis_.column(step + 1);
        std::ranges::copy(product, next.begin());
        std::vector<c64>& column = triangle_.emplace_back(step + 2);
        // Classical Gram-Schmidt loses orthogonality in one pass and has it back in two.
        orthogonalise(next, std::span(column).first(step + 1));
        orthogonalise(next, std::span(column).first(step + 1));
        const double length = norm_of(next);
        column.back() = length;

        for (std::size_t row = 0; row < step; ++row)
            rotations_[row].apply(column[row], column[row + 1]);
        const Rotation& rotation = rotations_.emplace_back(Rotation::clearing(column[step], column[step + 1]));
        rotation.apply(column[step], column[step + 1]);
        rotated_rhs_.emplace_back();
        rotation.apply(rotated_rhs_[step], rotated_rhs_[step + 1]);

        in_cycle = length > 0.0 && std::abs(rotated_rhs_.back()) / rhs_norm_ > tolerance && products < most_products &&
                   step + 2 < basis_.columns();
        if (in_cycle)
            normalise(next, length);
    }

    /// Moves x to the best point of the cycle's Krylov space.
    void end_cycle() {
        for (std::size_t step = triangle_.size(); step-- > 0;) {
            const c64 weight = rotated_rhs_[step] / triangle_[step][step];
            for (std::size_t row = 0; row < step; ++row)
                rotated_rhs_[row] -= triangle_[step][row] * weight;
            add_multiple(x_, c32(weight), basis_.column(step));
        }
    }

private:
    void measure_residual(ConstVector product) {
        std::ranges::transform(b_, product, basis_.column(0).begin(), std::minus());
        residual_norm_ = norm_of(basis_.column(0));
    }

    void orthogonalise(Vector vector, std::span<c64> components) const {
        std::vector<c32> along(components.size());
        for (std::size_t index = 0; index < along.size(); ++index)
            along[index] = inner_product(basis_.column(index), vector);
        for (std::size_t index = 0; index < along.size(); ++index) {
            add_multiple(vector, -along[index], basis_.column(index));
            components[index] += along[index];
        }
    }

    ConstVector b_;
    Vector x_;
    Matrix<c32> basis_;
    /// The columns of the Hessenberg matrix, made triangular by the rotations.
    std::vector<std::vector<c64>> triangle_;
    std::vector<Rotation> rotations_;
    std::vector<c64> rotated_rhs_;
    double rhs_norm_;
    double residual_norm_ = 0.0;
};

/// Multiplies A by one vector of each chosen column, in one product, and hands each its result. False if none is
/// chosen.
bool multiply_columns(const Matrix<c32>& matrix, std::span<ColumnState> columns, bool ColumnState::*chosen,
                      ConstVector (ColumnState::*vector)() const, void (ColumnState::*take)(ConstVector)) {
    std::vector<ColumnState*> listed;
    for (ColumnState& column : columns)
        if (column.*chosen)
            listed.push_back(&column);
    Matrix<c32> block(matrix.rows(), listed.size());
    for (std::size_t index = 0; index < listed.size(); ++index)
        std::ranges::copy((listed[index]->*vector)(), block.column(index).begin());
    const Matrix<c32> product = multiply_block(matrix, block);
    for (std::size_t index = 0; index < listed.size(); ++index)
        (listed[index]->*take)(product.column(index));
    return !listed.empty();
}

Status iterate(const Matrix<c32>& matrix, std::span<ColumnState> columns) {
    using State = ColumnState;
    const auto each_active = [&](void (State::*step)()) {
        for (State& column : columns)
            if (column.active)
                (column.*step)();
    };
    multiply_columns(matrix, columns, &State::active, &State::solution, &State::take_first_residual);
    while (std::ranges::any_of(columns, &State::active)) {
        each_active(&State::start_cycle);
        do {
            if (stop_requested())
                return fail(cancelled_text);
        } while (multiply_columns(matrix, columns, &State::in_cycle, &State::newest_vector, &State::take_step));
        each_active(&State::end_cycle);
        multiply_columns(matrix, columns, &State::active, &State::solution, &State::take_residual);
    }
    return {};
}

} // namespace

Result<FrequencySolution> solve_read_system(ReadSystem system, const Matrix<c64>& sources,
                                            const std::optional<Matrix<c64>>& guess) {
    Result<Matrix<c32>> formed = system.kind == RightSide::Operator ? right_sides_from_operator(system.values, sources)
                                                                    : Result<Matrix<c32>>(std::move(system.values));
    if (!formed)
        return fail(formed.error());
    Matrix<c32> b = std::move(*formed);
    if (b.columns() != sources.columns())
        return fail("{} sources given, {} assembled", sources.columns(), b.columns());

    const bool can_guess = guess && guess->rows() == b.rows() && guess->columns() == b.columns();
    Matrix<c32> x = can_guess ? Matrix<c32>(*guess) : Matrix<c32>(b.rows(), b.columns());
    std::vector<ColumnState> columns;
    for (std::size_t column = 0; column < b.columns(); ++column)
        columns.emplace_back(b.column(column), x.column(column));
    if (const Status iterated = iterate(system.matrix, columns); !iterated)
        return fail(iterated.error());

    std::size_t products = 0;
    for (const ColumnState& column : columns)
        products += column.products;
    if (std::ranges::all_of(columns, &ColumnState::has_converged))
        return FrequencySolution{Matrix<c64>(x), products, SolveOutcome::Converged};

    const Result<Matrix<c32>> direct = solve_system(std::move(system.matrix), std::move(b));
    if (!direct)
        return fail(direct.error());
    return FrequencySolution{Matrix<c64>(*direct), products, SolveOutcome::LuFallback};
}

} // namespace korvel::bem
