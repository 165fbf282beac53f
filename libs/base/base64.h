#pragma once

#include "base/result.h"

#include <cstddef>
#include <span>

// Base64 in the standard alphabet with padding (RFC 4648). Reading is strict: only what writing gives is accepted.

namespace korvel::inline base {

/// The length of the text for this many bytes.
constexpr std::size_t base64_encoded_size(std::size_t byte_count) {
    return (byte_count + 2) / 3 * 4;
}

/// Writes `base64_encoded_size` characters. Pieces of a multiple of three bytes may be encoded one after another.
void base64_encode(std::span<const std::byte> bytes, char* out);

/// The text of the bytes.
std::string base64_encode(std::span<const std::byte> bytes);

/// The number of bytes that the text holds if it is valid.
std::size_t base64_decoded_size(std::string_view text);

/// Decodes into `out`, which has `base64_decoded_size` bytes, or describes the first fault.
Status base64_decode(std::string_view text, std::span<std::byte> out);

/// The bytes of the text, or a description of the first fault.
Result<std::string> base64_decode(std::string_view text);

} // namespace korvel::inline base
