#pragma once

#include "base/result.h"

#include <utility>

namespace korvel::inline base {

/// Owns a file descriptor and closes it.
class Descriptor {
public:
    Descriptor() = default;
    /// Takes over the result of a system call, which may be -1.
    explicit Descriptor(int number) : number_(number) {}
    Descriptor(Descriptor&& other) noexcept : number_(std::exchange(other.number_, -1)) {}
    Descriptor& operator=(Descriptor other) noexcept {
        std::swap(number_, other.number_);
        return *this;
    }
    ~Descriptor();

    int get() const { return number_; }
    explicit operator bool() const { return number_ >= 0; }

    /// Writes all the bytes. A closed socket gives a failure and raises no signal.
    Status write_all(std::string_view bytes) const;

    /// Appends what one read gives, at most `limit` bytes, and returns their count: 0 at the end.
    Result<std::size_t> read_some(std::string& out, std::size_t limit = 65'536) const;

private:
    int number_ = -1;
};

} // namespace korvel::inline base
