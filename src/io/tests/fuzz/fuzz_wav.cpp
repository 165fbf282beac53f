#include "io/wav.h"
#include "tests/support/fuzz.h"

using namespace korvel;

std::vector<std::string> fuzz_seeds() {
    const dsp::Signal samples{0.0, 0.5, -0.25, 1.0, 0.125, -1.0};
    const io::WavSweepMetadata sweep{2, 20.0, 20000.0, 5.0, true};
    return {*io::encode_wav_bytes(samples, {48000, 1, 32}, sweep), *io::encode_wav_bytes(samples, {44100, 2, 16}),
            *io::encode_wav_bytes(samples, {96000, 3, 24})};
}

bool fuzz_one(std::string_view input) {
    return io::decode_wav_bytes(input).has_value();
}
