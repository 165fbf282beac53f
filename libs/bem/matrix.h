#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <span>
#include <vector>

namespace korvel::bem {

using c64 = std::complex<double>;
using c32 = std::complex<float>;

/// A dense matrix, stored column after column.
template <class T>
class Matrix {
public:
    Matrix() = default;
    /// A matrix of zeros.
    Matrix(std::size_t rows, std::size_t columns) : rows_(rows), columns_(columns), values_(rows * columns) {}
    /// The same values in another precision.
    template <class Other>
    explicit Matrix(const Matrix<Other>& other)
        : rows_(other.rows()), columns_(other.columns()), values_(other.values().begin(), other.values().end()) {}

    std::size_t rows() const { return rows_; }
    std::size_t columns() const { return columns_; }

    T& operator()(std::size_t row, std::size_t column) { return values_[row + column * rows_]; }
    const T& operator()(std::size_t row, std::size_t column) const { return values_[row + column * rows_]; }

    std::span<T> column(std::size_t index) { return values().subspan(index * rows_, rows_); }
    std::span<const T> column(std::size_t index) const { return values().subspan(index * rows_, rows_); }

    std::span<T> values() { return values_; }
    std::span<const T> values() const { return values_; }

    bool is_finite() const {
        return std::ranges::all_of(values_, [](T value) { return std::isfinite(std::abs(value)); });
    }

    bool operator==(const Matrix&) const = default;

private:
    std::size_t rows_ = 0;
    std::size_t columns_ = 0;
    std::vector<T> values_;
};

} // namespace korvel::bem
