#include "base/base64.h"

#include "base/contract.h"

#include <array>
#include <bit>
#include <cstring>

namespace korvel::inline base {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint32_t invalid = 0xff000000;

/// The two symbols of each group of twelve bits.
constexpr auto symbol_pairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t bits = 0; bits < pairs.size(); ++bits)
        pairs[bits] = {alphabet[bits >> 6], alphabet[bits & 63]};
    return pairs;
}();

/// For each place in a group of four, each symbol's bits where they belong in the group's 24.
constexpr auto symbol_bits = [] {
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (std::size_t place = 0; place < 4; ++place) {
        tables[place].fill(invalid);
        for (std::uint32_t value = 0; value < 64; ++value)
            tables[place][static_cast<unsigned char>(alphabet[value])] = value << (18 - 6 * place);
    }
    return tables;
}();

std::uint32_t bits_of(char symbol, std::size_t place) {
    return symbol_bits[place][static_cast<unsigned char>(symbol)];
}

void encode_group(std::uint32_t group, char* out) {
    std::memcpy(out, symbol_pairs[group >> 12].data(), 2);
    std::memcpy(out + 2, symbol_pairs[group & 0xfff].data(), 2);
}

std::string_view without_padding(std::string_view text) {
    return text.substr(0, text.find_last_not_of('=') + 1);
}

Failure invalid_symbol(std::string_view text, std::size_t offset) {
    return fail("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[offset]), offset);
}

/// Checks how the text ends, given that all its symbols are of the alphabet.
Status check_ending(std::string_view text, std::size_t symbol_count) {
    const std::size_t loose = symbol_count % 4;
    if (symbol_count < text.size() && loose < 2)
        return invalid_symbol(text, symbol_count);
    if (loose == 1)
        return fail("Invalid input length: {}", symbol_count);
    if (text.size() != (symbol_count + 3) / 4 * 4)
        return fail("Invalid padding");
    const std::uint32_t unused_bits = loose == 2 ? 0xf : 0x3;
    if (loose != 0 && (bits_of(text[symbol_count - 1], 3) & unused_bits) != 0)
        return fail("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(text[symbol_count - 1]),
                    symbol_count - 1);
    return {};
}

} // namespace

void base64_encode(std::span<const std::byte> bytes, char* out) {
    const std::byte* in = bytes.data();
    std::size_t left = bytes.size();
    for (; left >= 8; left -= 6, in += 6, out += 8) {
        std::uint64_t word;
        std::memcpy(&word, in, 8);
        word = std::byteswap(word);
        encode_group(static_cast<std::uint32_t>(word >> 40), out);
        encode_group(static_cast<std::uint32_t>(word >> 16) & 0xffffff, out + 4);
    }
    for (; left > 0; out += 4) {
        const std::size_t count = std::min<std::size_t>(left, 3);
        std::uint32_t word = 0;
        std::memcpy(&word, in, count);
        encode_group(std::byteswap(word) >> 8, out);
        std::memset(out + count + 1, '=', 3 - count);
        in += count;
        left -= count;
    }
}

std::string base64_encode(std::span<const std::byte> bytes) {
    std::string text(base64_encoded_size(bytes.size()), '\0');
    base64_encode(bytes, text.data());
    return text;
}

std::size_t base64_decoded_size(std::string_view text) {
    return without_padding(text).size() * 3 / 4;
}

Status base64_decode(std::string_view text, std::span<std::byte> out) {
    require(out.size() == base64_decoded_size(text), "the buffer does not fit the Base64 text");
    const std::string_view symbols = without_padding(text);
    const char* in = symbols.data();
    std::byte* next = out.data();
    std::size_t left = symbols.size();
    std::uint32_t seen = 0;

    // Four bytes are stored for three while there is room for the spare one.
    for (; left >= 8; left -= 4, in += 4, next += 3) {
        const std::uint32_t group = bits_of(in[0], 0) | bits_of(in[1], 1) | bits_of(in[2], 2) | bits_of(in[3], 3);
        seen |= group;
        const std::uint32_t word = std::byteswap(group << 8);
        std::memcpy(next, &word, 4);
    }
    while (left > 0) {
        const std::size_t count = std::min<std::size_t>(left, 4);
        std::uint32_t group = 0;
        for (std::size_t place = 0; place < count; ++place)
            group |= bits_of(*in++, place);
        seen |= group;
        for (std::size_t byte = 0; byte + 1 < count; ++byte)
            *next++ = static_cast<std::byte>(group >> (16 - 8 * byte));
        left -= count;
    }

    if (seen & invalid)
        return invalid_symbol(text, symbols.find_first_not_of(alphabet));
    return check_ending(text, symbols.size());
}

Result<std::string> base64_decode(std::string_view text) {
    std::string bytes(base64_decoded_size(text), '\0');
    if (const Status decoded = base64_decode(text, std::as_writable_bytes(std::span(bytes))); !decoded)
        return fail(decoded.error());
    return bytes;
}

} // namespace korvel::inline base
