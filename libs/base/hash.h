#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvel::inline base {

/// The 64-bit FNV-1a hash of the bytes.
constexpr std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const char byte : bytes)
        hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3;
    return hash;
}

/// SipHash-1-3 with a zero key: the same within and across runs, so fit for cache keys on disk.
class SipHasher {
public:
    SipHasher& write(std::span<const std::byte> bytes);
    SipHasher& write(std::string_view text) { return write(std::as_bytes(std::span(text))); }
    /// Eight little-endian bytes.
    SipHasher& write_u64(std::uint64_t word) { return write_bytes_of(word); }
    /// Four little-endian bytes.
    SipHasher& write_i32(std::int32_t word) { return write_bytes_of(word); }
    SipHasher& write_u8(std::uint8_t byte) { return write_bytes_of(byte); }
    /// The number's bit pattern, so 0.0 and -0.0 differ.
    SipHasher& write_f64(double number) { return write_bytes_of(number); }

    std::uint64_t finish() const;

private:
    static_assert(std::endian::native == std::endian::little);

    template <class T>
    SipHasher& write_bytes_of(T value) {
        return write(std::as_bytes(std::span(&value, 1)));
    }

    std::array<std::uint64_t, 4> state_ = {0x736f6d6570736575, 0x646f72616e646f6d, 0x6c7967656e657261,
                                           0x7465646279746573};
    std::uint64_t tail_ = 0;
    std::uint64_t length_ = 0;
};

/// The fingerprint of a list: its element count, then its bytes.
std::uint64_t hash_elements(std::size_t count, std::span<const std::byte> bytes);

/// The fingerprint of a list of doubles; a `Samples` remembers its own.
inline std::uint64_t hash_samples(std::span<const double> samples) {
    return hash_elements(samples.size(), std::as_bytes(samples));
}

} // namespace korvel::inline base
