#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvel::audio {

/// How a device stores one sample, in the machine's byte order. `I24` and `U24` lie in the low bytes of 32 bits;
/// `I24Packed`, the format of most USB interfaces, takes three bytes.
enum class SampleFormat : std::uint8_t {
    I8,
    I16,
    I24,
    I24Packed,
    I32,
    I64,
    U8,
    U16,
    U24,
    U32,
    U64,
    F32,
    F64,
    DsdU8,
    DsdU16,
    DsdU32
};

/// The short name shown to the user, such as "i24".
std::string_view format_name(SampleFormat format);

/// The bytes that one sample takes.
std::size_t sample_bytes(SampleFormat format);

/// Whether `decode` and `encode` know the format.
bool is_recordable(SampleFormat format);

/// Turns a device's samples into values whose full scale is 1.
void decode(SampleFormat format, std::span<const std::byte> device, std::span<float> values);

/// Turns values into a device's samples. Integer formats are clamped to full scale, and take NaN as 0.
void encode(SampleFormat format, std::span<const float> values, std::span<std::byte> device);

/// Fills a buffer of any format with its zero level.
void fill_silence(SampleFormat format, std::span<std::byte> device);

} // namespace korvel::audio
