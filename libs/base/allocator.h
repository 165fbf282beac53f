#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace korvel::inline base {

/// Makes the allocator keep large freed blocks for reuse: fresh pages cost far more than the transforms that fill them.
/// Call it first in `main`.
void keep_freed_memory();

/// Gives the memory that is free back to the system, as after closing a large project.
void release_freed_memory();

/// `std::allocator`, except that an element made without a value is left unset where its type allows. A large
/// array is then first written, and its pages first touched, by the threads that fill it, side by side.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class Other>
    struct rebind {
        using other = UninitialisedAllocator<Other>;
    };

    UninitialisedAllocator() = default;
    template <class Other>
    UninitialisedAllocator(const UninitialisedAllocator<Other>&) noexcept {}

    template <class U>
    void construct(U* value) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(value)) U;
    }
    template <class U, class... Args>
    void construct(U* value, Args&&... args) {
        std::construct_at(value, std::forward<Args>(args)...);
    }
};

} // namespace korvel::inline base
