#include "io/wav.h"

#include "io/little_endian.h"

#include <gmock/gmock.h>

#include <cmath>

namespace korvel::io {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

constexpr WavSweepMetadata sweep{
    .trunc_offset = 4800, .ess_start_hz = 20, .ess_end_hz = 20000, .ess_duration_s = 5, .dist = true};

std::string encoded(const dsp::Signal& samples, std::uint16_t bits, std::optional<WavSweepMetadata> metadata = {}) {
    return encode_wav_bytes(samples, {.sample_rate = 48000, .bits = bits}, metadata).value();
}

std::string chunk(std::string id, const std::string& body) {
    append_little_endian(id, static_cast<std::uint32_t>(body.size()));
    return id + body + std::string(body.size() % 2, '\0');
}

TEST(Wav, WritesTheCanonicalHeader) {
    EXPECT_EQ(encode_wav_bytes(dsp::Signal{1.0, -1.0}, {48000, 2, 16}).value(),
              "RIFF\x28\0\0\0WAVEfmt \x10\0\0\0\1\0\2\0\x80\xBB\0\0\0\xEE\2\0\4\0\x10\0data\4\0\0\0\xFF\x7F\1\x80"s);
    EXPECT_EQ(encode_wav_bytes({}, {48000, 1, 8}).error().en, "Unsupported format: 8 bits, format 1");
    // Floats say that their format has no extension, and how many frames they hold.
    EXPECT_EQ(encode_wav_bytes(dsp::Signal{1.0, 0.0}, {48000, 1, 32}).value(),
              "RIFF\x3A\0\0\0WAVEfmt \x12\0\0\0\3\0\1\0\x80\xBB\0\0\0\xEE\2\0\4\0\x20\0\0\0fact\4\0\0\0\2\0\0\0"
              "data\x08\0\0\0\0\0\x80\x3F\0\0\0\0"s);
}

TEST(Wav, WideIntegersAndManyChannelsTakeTheExtensibleForm) {
    const std::string wide = encoded({1.0}, 24);
    EXPECT_EQ(wide.substr(12, 48), "fmt \x28\0\0\0\xFE\xFF\1\0\x80\xBB\0\0\x80\x32\2\0\3\0\x18\0\x16\0\x18\0\4\0\0\0"
                                   "\1\0\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71"s);
    // An odd data chunk is followed by its pad byte, which the RIFF size counts.
    EXPECT_EQ(wide.substr(60), "fact\4\0\0\0\1\0\0\0data\3\0\0\0\xFF\xFF\x7F\0"s);
    EXPECT_EQ(read_little_endian<std::uint32_t>(wide.data() + 4), wide.size() - 8);

    const std::string floats = encode_wav_bytes(dsp::Signal(6, 0.5), {48000, 6, 32}).value();
    EXPECT_EQ(floats.substr(20, 2), "\xFE\xFF"s);
    EXPECT_EQ(read_little_endian<std::uint32_t>(floats.data() + 40), 0x3Fu); // 5.1
    EXPECT_EQ(floats.substr(44, 2), "\3\0"s);
    EXPECT_EQ(floats.substr(60, 12), "fact\4\0\0\0\1\0\0\0"s);
    EXPECT_THAT(decode_wav_bytes(floats)->samples, ElementsAre(0.5));
}

TEST(Wav, IntegersAreTruncatedAndClippedButFloatsAreNot) {
    EXPECT_THAT(decode_wav_bytes(encoded({1.0, 0.5, -1.0, 2.0, -2.0, NAN}, 16))->samples,
                ElementsAre(32767 / 32768.0, 16383 / 32768.0, -32767 / 32768.0, 32767 / 32768.0, -1.0, 0.0));
    EXPECT_EQ(encoded({1.0, -2.0}, 24).substr(80), "\xFF\xFF\x7F\0\0\x80"s);
    EXPECT_THAT(decode_wav_bytes(encoded({-2.0}, 24))->samples, ElementsAre(-1.0));
    EXPECT_THAT(decode_wav_bytes(encoded({2.0, 0.1}, 32))->samples, ElementsAre(2.0, double{0.1F}));
}

TEST(Wav, TheSweepTravelsInAComment) {
    const std::string bytes = encoded({0.5}, 32, sweep);
    EXPECT_EQ(bytes.substr(62),
              chunk("LIST", "INFO" + chunk("ICMT", "ess_start_hz=20;ess_end_hz=20000;ess_duration_s=5;"
                                                   "dist=1;trunc_offset=4800\0\0"s)));
    EXPECT_EQ(read_little_endian<std::uint32_t>(bytes.data() + 4), bytes.size() - 8);
    EXPECT_EQ(decode_wav_bytes(bytes)->metadata, sweep);

    WavSweepMetadata plain = sweep;
    plain.dist = false;
    EXPECT_EQ(format_wav_sweep_metadata(plain), "ess_start_hz=20;ess_end_hz=20000;ess_duration_s=5");
    plain.ess_start_hz = 0.0;
    EXPECT_EQ(encoded({0.5}, 32, plain).size(), 62u);

    EXPECT_EQ(parse_wav_sweep_metadata("dist=1;trunc_offset=+12; ess_end_hz = 9 ;ess_end_hz=x"),
              (WavSweepMetadata{.trunc_offset = 12, .ess_end_hz = 9, .dist = true}));
    EXPECT_EQ(parse_wav_sweep_metadata("trunc_offset=-5;dist=yes;made with love"), std::nullopt);
}

TEST(Wav, SkipsOtherChunksAndKeepsTheFirstChannel) {
    const std::string plain = encode_wav_bytes(dsp::Signal{1, 2, 3, 4, 5, 6}, {44100, 3, 32}).value();
    const std::string list = chunk("LIST", "INFO" + chunk("INAM", "odd") + chunk("ICMT", "dist=1"));
    const PhraseResult<WavImpulse> read =
        decode_wav_bytes(plain.substr(0, 12) + chunk("bext", "x") + plain.substr(12) + list + "da");
    EXPECT_THAT(read->samples, ElementsAre(1, 4));
    EXPECT_EQ(read->sample_rate, 44100u);
    EXPECT_TRUE(read->metadata->dist);
    EXPECT_EQ(read->channels, 3);
    EXPECT_TRUE(read->other_channels_sound);
    // Whether the others hold anything, which tells a silent left channel from a silent file.
    for (const auto& [samples, sound] :
         {std::pair(dsp::Signal{0, 0, 0, 0}, false), std::pair(dsp::Signal{0, 0, 0, 1}, true),
          std::pair(dsp::Signal{1, 0, 1, 0}, false)}) {
        const PhraseResult<WavImpulse> stereo = decode_wav_bytes(encode_wav_bytes(samples, {48000, 2, 16}).value());
        EXPECT_EQ(stereo->channels, 2);
        EXPECT_EQ(stereo->other_channels_sound, sound);
    }
}

/// The file with another rate in its header.
std::string rate_of(std::string bytes, std::string_view rate) {
    return bytes.replace(24, 4, rate);
}

TEST(Wav, RefusesWhatItCannotRead) {
    const std::string good = encoded({0.5, 0.25}, 32);
    const std::pair<std::string, const char*> cases[] = {
        {"RIFF", "Not a valid WAV file"},
        {good.substr(0, 12), "Invalid WAV file data"},
        {good.substr(0, 12) + chunk("fmt ", "short") + good.substr(38), "Invalid WAV file data"},
        {good.substr(0, 12) + good.substr(38), "Unsupported format: 0 bits, format 0"},
        {good.substr(0, 34) + "\x40" + good.substr(35), "Unsupported format: 64 bits, format 3"},
        {good.substr(0, 64), "The WAV file ends before its last sample"},
        {encoded({INFINITY}, 32), "WAV file contains invalid samples (NaN, infinite or beyond ±1000000)"},
        {encoded({0.5, -1e30}, 32), "WAV file contains invalid samples (NaN, infinite or beyond ±1000000)"},
        {rate_of(good, "\xFF\xFF\xFF\xFF"),
         "The WAV file's sample rate, 4294967295 Hz, is outside the 1000 to 768000 Hz that Korvel imports"},
        {rate_of(good, std::string("\xE7\x03\0\0", 4)),
         "The WAV file's sample rate, 999 Hz, is outside the 1000 to 768000 Hz that Korvel imports"},
        {std::string(good).replace(22, 2, "\xFF\xFF"),
         "The WAV file holds 65535 channels, more than the 1024 that Korvel reads"},
    };
    for (const auto& [bytes, message] : cases)
        EXPECT_EQ(decode_wav_bytes(bytes).error().en, message);
}

} // namespace
} // namespace korvel::io
