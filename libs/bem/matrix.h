#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <span>
#include <vector>

namespace korvel::bem {

using c64 = std::complex<double>;
using c32 = std::complex<float>;

/// Storage of `bytes` for a matrix's values. Large matrices get pages of their own, in huge pages where the system
/// offers them: a fresh system of thousands of unknowns every frequency would otherwise spend a tenth of its assembly
/// faulting in small pages one at a time. Throws `std::bad_alloc` when the memory is not there.
void* allocate_matrix_storage(std::size_t bytes);
void free_matrix_storage(void* storage, std::size_t bytes) noexcept;

/// Storage of `bytes` in pages of its own, in huge pages where the system offers them, however small: for values that
/// are read across, one from each row or column, which in small pages nearly always missed the address cache.
void* allocate_mapped_storage(std::size_t bytes);
void free_mapped_storage(void* storage, std::size_t bytes) noexcept;

/// With `mapped`, every block is mapped on its own.
template <class T, bool mapped = false>
struct MatrixAllocator {
    using value_type = T;
    template <class Other>
    struct rebind {
        using other = MatrixAllocator<Other, mapped>;
    };

    MatrixAllocator() = default;
    template <class Other>
    MatrixAllocator(const MatrixAllocator<Other, mapped>&) noexcept {}

    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        return static_cast<T*>(mapped ? allocate_mapped_storage(bytes) : allocate_matrix_storage(bytes));
    }
    void deallocate(T* values, std::size_t count) noexcept {
        if constexpr (mapped)
            free_mapped_storage(values, count * sizeof(T));
        else
            free_matrix_storage(values, count * sizeof(T));
    }

    template <class Other>
    bool operator==(const MatrixAllocator<Other, mapped>&) const noexcept {
        return true;
    }
};

template <class T>
using MappedAllocator = MatrixAllocator<T, true>;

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
    std::vector<T, MatrixAllocator<T>> values_;
};

} // namespace korvel::bem
