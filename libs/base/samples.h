#pragma once

#include "base/hash.h"

#include <atomic>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace korvel::inline base {

/// A number that this process has not given out before, and never 0.
std::uint64_t next_serial();

/// An immutable list that is shared, not copied. To change one, build a vector and move it into a new `Shared`.
template <class T>
class Shared {
public:
    using value_type = T;
    using const_iterator = const T*;
    using iterator = const T*;

    Shared() = default;
    Shared(std::vector<T> values) : block_(values.empty() ? nullptr : std::make_shared<Block>(std::move(values))) {}
    Shared(std::initializer_list<T> values) : Shared(std::vector<T>(values)) {}

    const T* data() const { return block_ ? block_->values.data() : nullptr; }
    std::size_t size() const { return block_ ? block_->values.size() : 0; }
    bool empty() const { return !block_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    const T& operator[](std::size_t index) const { return block_->values[index]; }
    const T& front() const { return block_->values.front(); }
    const T& back() const { return block_->values.back(); }
    std::span<const T> span() const { return {data(), size()}; }
    std::vector<T> to_vector() const { return {begin(), end()}; }

    /// The buffer's identity: equal for copies, never reused, and 0 for every empty list.
    std::uint64_t serial() const { return block_ ? block_->serial : 0; }

    /// Whether both are copies of one buffer.
    bool same_buffer(const Shared& other) const { return block_ == other.block_; }

    /// The fingerprint of the contents (`hash_samples` for doubles), computed once. `T` must have no padding.
    std::uint64_t hash() const {
        static_assert(std::is_trivially_copyable_v<T>);
        std::uint64_t value = block_ ? block_->hash.load(std::memory_order_relaxed) : 0;
        if (value == 0) {
            value = hash_elements(size(), std::as_bytes(span()));
            if (block_)
                block_->hash.store(value, std::memory_order_relaxed);
        }
        return value;
    }

    /// The same buffer, or equal elements.
    bool operator==(const Shared& other) const {
        return same_buffer(other) || (block_ && other.block_ && block_->values == other.block_->values);
    }

private:
    struct Block {
        explicit Block(std::vector<T>&& elements) : values(std::move(elements)) {}

        const std::vector<T> values;
        const std::uint64_t serial = next_serial();
        mutable std::atomic<std::uint64_t> hash = 0;
    };

    std::shared_ptr<const Block> block_;
};

/// The samples of a signal.
using Samples = Shared<double>;

} // namespace korvel::inline base
