#include "audio/negotiation.h"
#include "audio/tests/support/virtual_backend.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>

namespace korvel::audio {
namespace {

using enum SampleFormat;
using testing::HasSubstr;

TEST(SampleFormat, DecodesToFullScaleOneAndExtendsTheSignOf24Bits) {
    const struct {
        SampleFormat format;
        std::uint32_t word;
        float value;
    } cases[]{{I16, 0x8000, -1.0F},     {I16, 0x7fff, 32767.0F / 32768.0F},
              {I24, 0x00800000, -1.0F}, {I24, 0xffc00000, -0.5F},
              {I24, 0xab400000, 0.5F},  {I24Packed, 0xc00000, -0.5F},
              {I32, 0x80000000, -1.0F}, {U16, 0x8000, 0.0F},
              {U16, 0, -1.0F},          {F32, 0x40000000, 2.0F}};
    for (const auto& [format, word, value] : cases) {
        float decoded = 9.0F;
        decode(format, std::as_bytes(std::span(&word, 1)).first(sample_bytes(format)), {&decoded, 1});
        EXPECT_EQ(decoded, value) << format_name(format) << ' ' << word;
    }
}

TEST(SampleFormat, EncodingClampsIntegersAndNeverWrapsAround) {
    const struct {
        SampleFormat format;
        float value;
        std::uint32_t word;
    } cases[]{{I16, 3.0F, 0x7fff},      {I16, -3.0F, 0x8001},         {I16, NAN, 0},
              {I24, 1.0F, 0x7fffff},    {I24Packed, -1.0F, 0x800001}, {I32, 1.0F, 0x7fffffff},
              {I32, -1.0F, 0x80000000}, {U16, 0.0F, 32767},           {U16, 1.0F, 65535},
              {U16, NAN, 32767},        {F32, 2.0F, 0x40000000}};
    for (const auto& [format, value, word] : cases) {
        std::uint32_t encoded = 0;
        encode(format, {&value, 1}, std::as_writable_bytes(std::span(&encoded, 1)).first(sample_bytes(format)));
        EXPECT_EQ(encoded, word) << format_name(format) << ' ' << value;
    }
}

TEST(SampleFormat, SilenceIsTheMiddleOfUnsignedFormats) {
    for (const auto& [format, word] : {std::pair{U8, 0x80808080U}, {U16, 0x80008000U}, {I24, 0U}}) {
        std::uint32_t filled = 1;
        fill_silence(format, std::as_writable_bytes(std::span(&filled, 1)));
        EXPECT_EQ(filled, word);
    }
}

TEST(Negotiation, PairsAUsbMicrophoneWithAManyChannelInterface) {
    const AudioDeviceInfo microphone{.name = "mic",
                                     .modes = {{I16, 48000, 1, 1}, {I24Packed, 48000, 1, 1, {{128, 4096}}}}};
    const AudioDeviceInfo interface {
        .name = "out", .modes = { {I32, 48000, 20, 20}, {I32, 96000, 10, 10} }
    };

    const auto config = find_compatible_format_for_devices(microphone, interface, {96000, 1, 2, 64});
    ASSERT_TRUE(config);
    EXPECT_EQ(config->sample_rate(), 48000U);
    EXPECT_EQ(config->input.format, I24Packed);
    EXPECT_EQ(config->output.channels, 20);
    EXPECT_EQ(config->input.buffer_frames, 128U);
    EXPECT_EQ(config->output.buffer_frames, 128U);

    EXPECT_THAT(find_compatible_format_for_devices(interface, interface, {96000, 12, 2}).error(),
                HasSubstr("cannot open 12 channel(s) at 96000 Hz"));
    EXPECT_THAT(find_compatible_format_for_devices(microphone, virtual_device("dac", {44100}), {}).error(),
                HasSubstr("no sample rate in common"));
}

TEST(Negotiation, FallsBackOnTheUsualRatesAndThenOnTheNearest) {
    using Rates = std::vector<std::uint32_t>;
    EXPECT_EQ(choose_fallback_sample_rate(Rates{44100, 48000, 96000}, 88200), 48000U);
    EXPECT_EQ(choose_fallback_sample_rate(Rates{96000, 44100}, 88200), 44100U);
    EXPECT_EQ(choose_fallback_sample_rate(Rates{88200, 192000}, 176400), 192000U);
    EXPECT_EQ(choose_fallback_sample_rate(Rates{96000, 192000}, 144000), 96000U);
}

} // namespace
} // namespace korvel::audio
