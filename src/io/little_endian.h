#pragma once

#include <bit>
#include <cstring>
#include <string>

namespace korvel::io {

static_assert(std::endian::native == std::endian::little, "numbers are copied to and from files as they are");

/// Appends the `size` low bytes of a number, the lowest first.
template <class T>
void append_little_endian(std::string& bytes, T value, std::size_t size = sizeof(T)) {
    bytes.append(reinterpret_cast<const char*>(&value), size);
}

/// The number whose bytes start here.
template <class T>
T read_little_endian(const char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace korvel::io
