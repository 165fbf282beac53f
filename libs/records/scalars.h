#pragma once

#include "records/type.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvel::records {

Codec<bool> describe(Of<bool>);
Codec<std::uint8_t> describe(Of<std::uint8_t>);
Codec<std::uint16_t> describe(Of<std::uint16_t>);
Codec<std::uint32_t> describe(Of<std::uint32_t>);
/// An index or count, called "usize" in messages.
Codec<std::uint64_t> describe(Of<std::uint64_t>);
Codec<std::int32_t> describe(Of<std::int32_t>);
Codec<std::int64_t> describe(Of<std::int64_t>);
Codec<float> describe(Of<float>);
Codec<double> describe(Of<double>);
Codec<std::string> describe(Of<std::string>);
/// A path is stored as its text.
Codec<std::filesystem::path> describe(Of<std::filesystem::path>);

/// A 64-bit identifier, called "u64" in messages.
Codec<std::uint64_t> identifier();

} // namespace korvel::records
