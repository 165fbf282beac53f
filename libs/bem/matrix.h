#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace korvel::bem {

using c64 = std::complex<double>;
using c32 = std::complex<float>;

/// Storage of `bytes` for a matrix's values. Large matrices get pages of their own, in huge pages where the system
/// offers them: a fresh system of thousands of unknowns every frequency would otherwise spend a tenth of its assembly
/// faulting in small pages one at a time. Throws `std::bad_alloc` when the memory is not there.
void* allocate_matrix_storage(std::size_t bytes);
void free_matrix_storage(void* storage, std::size_t bytes) noexcept;
/// Whether storage of `bytes` gets pages of its own, which the system hands out as zeros.
bool matrix_storage_is_mapped(std::size_t bytes);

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
    /// A matrix of zeros. A large one is left as the system mapped it, so that its pages are faulted in by the threads
    /// that first write them, side by side, and not all on this one.
    Matrix(std::size_t rows, std::size_t columns) : rows_(rows), columns_(columns), values_(rows * columns) {
        if (!matrix_storage_is_mapped(values_.size() * sizeof(T)))
            std::ranges::fill(values_, T{});
    }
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
    /// Leaves the values that the matrix makes unset: its constructor knows which storage is zeros already.
    struct ValueAllocator : MatrixAllocator<T> {
        template <class Other>
        struct rebind {
            static_assert(std::is_same_v<Other, T>);
            using other = ValueAllocator;
        };
        void construct(T*) noexcept {}
        template <class First, class... Rest>
        void construct(T* value, First&& first, Rest&&... rest) {
            std::construct_at(value, std::forward<First>(first), std::forward<Rest>(rest)...);
        }
    };

    std::size_t rows_ = 0;
    std::size_t columns_ = 0;
    std::vector<T, ValueAllocator> values_;
};

} // namespace korvel::bem
