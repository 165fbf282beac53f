#include "app/measurements/tests/support/measurement_files.h"

#include "base/files.h"
#include "dsp/signal/units.h"
#include "io/wav.h"

namespace korvel::app::fixtures {
namespace {

dsp::Complex high_pass(double freq_hz) {
    const dsp::Complex s{0.0, freq_hz / 200.0};
    return s * s / (s * s + std::numbers::sqrt2 * s + 1.0);
}

} // namespace

dsp::Signal spike(std::size_t index, double height, std::size_t length) {
    dsp::Signal samples(length);
    samples.at(index) = height;
    return samples;
}

double high_pass_db(double freq_hz) {
    return dsp::amplitude_to_db(std::abs(high_pass(freq_hz)));
}

std::string high_pass_frd() {
    std::string text = "* Freq(Hz) SPL(dB) Phase(degrees)\n";
    for (double freq_hz = 5.0; freq_hz < 24000.0; freq_hz *= std::exp2(1.0 / 48))
        sformat_to(text, "{:.4} {:.4} {:.4}\n", freq_hz, high_pass_db(freq_hz),
                   std::arg(high_pass(freq_hz)) * dsp::degrees_per_radian);
    return text;
}

std::filesystem::path text_file(TestApp& app, std::string_view name, std::string_view text) {
    const std::filesystem::path path = app.folder.path() / name;
    write_file_atomically(path, text, {.durable = false}).value();
    return path;
}

std::filesystem::path wav_file(TestApp& app, std::string_view name, dsp::SignalView samples,
                               std::uint32_t sample_rate) {
    return text_file(app, name, io::encode_wav_bytes(samples, {sample_rate}).value());
}

} // namespace korvel::app::fixtures
