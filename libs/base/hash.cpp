#include "base/hash.h"

#include <cstring>

namespace korvel::inline base {
namespace {

using State = std::array<std::uint64_t, 4>;

[[gnu::always_inline]] inline void sip_round(State& state) {
    auto& [a, b, c, d] = state;
    a += b;
    c += d;
    b = std::rotl(b, 13) ^ a;
    d = std::rotl(d, 16) ^ c;
    a = std::rotl(a, 32) + d;
    c += b;
    b = std::rotl(b, 17) ^ c;
    d = std::rotl(d, 21) ^ a;
    c = std::rotl(c, 32);
}

[[gnu::always_inline]] inline void absorb(State& state, std::uint64_t word) {
    state[3] ^= word;
    sip_round(state);
    state[0] ^= word;
}

} // namespace

SipHasher& SipHasher::write(std::span<const std::byte> bytes) {
    State state = state_;
    while (!bytes.empty()) {
        if (length_ % 8 == 0 && bytes.size() >= 8) {
            const std::size_t whole = bytes.size() / 8 * 8;
            for (std::size_t offset = 0; offset < whole; offset += 8) {
                std::uint64_t word;
                std::memcpy(&word, bytes.data() + offset, 8);
                absorb(state, word);
            }
            length_ += whole;
            bytes = bytes.subspan(whole);
            continue;
        }
        tail_ |= std::to_integer<std::uint64_t>(bytes.front()) << (8 * (length_ % 8));
        bytes = bytes.subspan(1);
        if (++length_ % 8 == 0) {
            absorb(state, tail_);
            tail_ = 0;
        }
    }
    state_ = state;
    return *this;
}

std::uint64_t SipHasher::finish() const {
    State state = state_;
    absorb(state, tail_ | length_ << 56);
    state[2] ^= 0xff;
    for (int round = 0; round < 3; ++round)
        sip_round(state);
    return state[0] ^ state[1] ^ state[2] ^ state[3];
}

std::uint64_t hash_elements(std::size_t count, std::span<const std::byte> bytes) {
    return SipHasher().write_u64(count).write(bytes).finish();
}

} // namespace korvel::inline base
