#include "audio/sample_format.h"

#include "base/contract.h"
#include "base/numeric.h"

#include <array>
#include <cstring>

namespace korvel::audio {
namespace {

static_assert(std::endian::native == std::endian::little);

enum class Sign { Signed, Unsigned };

/// An integer of `Bits` bits in the low end of `Bytes` bytes.
template <int Bits, std::size_t Bytes, Sign Kind>
struct IntegerSample {
    static constexpr std::size_t bytes = Bytes;
    static constexpr float full_scale = static_cast<float>(std::uint32_t{1} << (Bits - 1));

    static float read(const std::byte* from) {
        std::uint32_t word = 0;
        std::memcpy(&word, from, Bytes);
        if constexpr (Kind == Sign::Unsigned)
            return (static_cast<float>(word) - full_scale) / full_scale;
        // Drivers leave anything in the spare byte of a 24-bit sample, so the sign is extended from the value itself.
        return static_cast<float>(static_cast<std::int32_t>(word << (32 - Bits)) >> (32 - Bits)) / full_scale;
    }

    static void write(float value, std::byte* to) {
        const float limited = std::isnan(value) ? 0.0F : clamp_to(value, -1.0F, 1.0F);
        const auto word = saturate_cast<std::int32_t>(Kind == Sign::Unsigned ? (limited + 1.0F) * (full_scale - 0.5F)
                                                                             : limited * (full_scale - 1.0F));
        std::memcpy(to, &word, Bytes);
    }
};

struct FloatSample {
    static constexpr std::size_t bytes = sizeof(float);

    static float read(const std::byte* from) {
        float value = 0.0F;
        std::memcpy(&value, from, bytes);
        return value;
    }

    static void write(float value, std::byte* to) { std::memcpy(to, &value, bytes); }
};

struct Format {
    std::string_view name;
    std::size_t bytes;
    std::uint64_t zero_level = 0;
    void (*decode)(const std::byte*, std::span<float>) = nullptr;
    void (*encode)(std::span<const float>, std::byte*) = nullptr;
};

template <class Sample>
constexpr Format recordable(std::string_view name, std::uint64_t zero_level = 0) {
    return {name, Sample::bytes, zero_level,
            [](const std::byte* device, std::span<float> values) {
                for (std::size_t i = 0; i < values.size(); ++i)
                    values[i] = Sample::read(device + i * Sample::bytes);
            },
            [](std::span<const float> values, std::byte* device) {
                for (std::size_t i = 0; i < values.size(); ++i)
                    Sample::write(values[i], device + i * Sample::bytes);
            }};
}

/// In the order of `SampleFormat`.
constexpr std::array formats{
    Format{"i8", 1},
    recordable<IntegerSample<16, 2, Sign::Signed>>("i16"),
    recordable<IntegerSample<24, 4, Sign::Signed>>("i24"),
    recordable<IntegerSample<24, 3, Sign::Signed>>("i24"),
    recordable<IntegerSample<32, 4, Sign::Signed>>("i32"),
    Format{"i64", 8},
    Format{"u8", 1, 0x80},
    recordable<IntegerSample<16, 2, Sign::Unsigned>>("u16", 0x8000),
    Format{"u24", 4, 0x80'0000},
    Format{"u32", 4, 0x8000'0000},
    Format{"u64", 8, 0x8000'0000'0000'0000},
    recordable<FloatSample>("f32"),
    Format{"f64", 8},
    Format{"dsdu8", 1, 0x69},
    Format{"dsdu16", 2, 0x6969},
    Format{"dsdu32", 4, 0x6969'6969},
};

const Format& format_of(SampleFormat format) {
    return formats[std::to_underlying(format)];
}

const Format& converter_of(SampleFormat format, std::size_t device_bytes, std::size_t samples) {
    require(is_recordable(format) && device_bytes == samples * sample_bytes(format),
            "a recordable format and buffers of one length");
    return format_of(format);
}

} // namespace

std::string_view format_name(SampleFormat format) {
    return format_of(format).name;
}

std::size_t sample_bytes(SampleFormat format) {
    return format_of(format).bytes;
}

bool is_recordable(SampleFormat format) {
    return format_of(format).decode != nullptr;
}

void decode(SampleFormat format, std::span<const std::byte> device, std::span<float> values) {
    converter_of(format, device.size(), values.size()).decode(device.data(), values);
}

void encode(SampleFormat format, std::span<const float> values, std::span<std::byte> device) {
    converter_of(format, device.size(), values.size()).encode(values, device.data());
}

void fill_silence(SampleFormat format, std::span<std::byte> device) {
    const Format& known = format_of(format);
    for (std::size_t at = 0; at + known.bytes <= device.size(); at += known.bytes)
        std::memcpy(&device[at], &known.zero_level, known.bytes);
}

} // namespace korvel::audio
