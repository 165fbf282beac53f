#include "app/measurements/import_checks.h"
#include "base/format.h"
#include "base/samples.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/tests/support/signal_fixtures.h"
#include "dsp/signal/units.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace korvel::app {
namespace {

constexpr double fs = 48000.0;
constexpr double two_pi = 2.0 * std::numbers::pi;

/// A room's response whose direct sound, a band-limited pulse of peak 1, arrives `at_s` seconds into the file, a
/// quarter of a sample late, followed 1 ms later by a dense tail of reflections decaying by 60 dB in 0.8 s, for 0.5 s.
dsp::Signal room_response(double at_s, unsigned seed) {
    const double at = std::round(at_s * fs) + 0.25;
    dsp::Signal ir(static_cast<std::size_t>(at + 0.5 * fs), 0.0);
    for (std::ptrdiff_t k = -16; k <= 16; ++k) {
        const double position = std::round(at) + static_cast<double>(k);
        if (position < 0.0)
            continue;
        const double x = position - at;
        const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * x / 17.0);
        ir[static_cast<std::size_t>(position)] += std::sin(std::numbers::pi * x) / (std::numbers::pi * x) * window;
    }
    std::mt19937 generator(seed);
    std::normal_distribution<double> reflection(0.0, 0.15);
    for (auto i = static_cast<std::size_t>(at + 0.001 * fs); i < ir.size(); ++i)
        ir[i] += reflection(generator) * std::pow(10.0, -3.0 * (static_cast<double>(i) - at) / (0.8 * fs));
    return ir;
}

/// Through a linear-phase low-pass at 1 kHz of 20 ms, whose ringing comes 10 ms ahead of what it filters; the file
/// keeps its length, and the direct sound its time.
dsp::Signal linear_phase(const dsp::Signal& signal) {
    const auto half = static_cast<std::size_t>(0.010 * fs);
    dsp::Signal taps(2 * half + 1);
    for (std::size_t k = 0; k < taps.size(); ++k) {
        const double t = static_cast<double>(k) - static_cast<double>(half);
        const double w = two_pi * 1000.0 / fs * t;
        taps[k] = (t == 0.0 ? 1.0 : std::sin(w) / w) * (0.5 + 0.5 * std::cos(std::numbers::pi * t / (half + 1.0)));
    }
    const dsp::Signal filtered = dsp::fft_convolve(signal, taps);
    return {filtered.begin() + static_cast<std::ptrdiff_t>(half),
            filtered.begin() + static_cast<std::ptrdiff_t>(half + signal.size())};
}

dsp::Signal scaled_to_peak(dsp::Signal signal) {
    double peak = 0.0;
    for (const double sample : signal)
        peak = std::max(peak, std::abs(sample));
    for (double& sample : signal)
        sample /= peak;
    return signal;
}

dsp::Signal at_rms(dsp::Signal signal, double level_db) {
    double sum = 0.0;
    for (const double sample : signal)
        sum += sample * sample;
    const double scale = dsp::db_to_amplitude(level_db) / std::sqrt(sum / static_cast<double>(signal.size()));
    for (double& sample : signal)
        sample *= scale;
    return signal;
}

dsp::Signal white(std::size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    dsp::Signal noise(n);
    for (double& sample : noise)
        sample = normal(generator);
    return noise;
}

/// A room's infrasonic rumble: a white noise through a fourth-order low-pass at 25 Hz, settled before the file starts.
dsp::Signal rumble(std::size_t n, unsigned seed) {
    const auto settle = static_cast<std::size_t>(fs);
    dsp::Signal noise = dsp::fixtures::low_passed(white(n + settle, seed), 25.0, fs, 4);
    return {noise.begin() + static_cast<std::ptrdiff_t>(settle), noise.end()};
}

dsp::Signal hum(std::size_t n, unsigned seed) {
    dsp::Signal tone(n);
    for (std::size_t i = 0; i < n; ++i)
        tone[i] = std::sin(two_pi * 50.0 * static_cast<double>(i) / fs + static_cast<double>(seed)) +
                  0.3 * std::sin(two_pi * 150.0 * static_cast<double>(i) / fs + 2.0 * static_cast<double>(seed));
    return tone;
}

struct Background {
    std::string name;
    std::function<dsp::Signal(std::size_t, unsigned)> make;
    bool loud = false; ///< Its crests reach the direct sound's peak, which only a fast direct sound stands out from.
};

std::vector<Background> backgrounds() {
    std::vector<Background> all{{"none", [](std::size_t n, unsigned) { return dsp::Signal(n, 0.0); }}};
    for (const double level_db : {-5.0, -10.0, -20.0, -30.0}) {
        all.push_back({sformat("a rumble at {} dB", level_db),
                       [=](std::size_t n, unsigned seed) { return at_rms(rumble(n, seed), level_db); },
                       level_db > -20.0});
        all.push_back({sformat("a hum at {} dB", level_db),
                       [=](std::size_t n, unsigned seed) { return at_rms(hum(n, seed), level_db); }, level_db > -20.0});
    }
    // A white noise as loud as -20 dB hides a fast direct sound in its own crests.
    for (const double level_db : {-30.0, -40.0})
        all.push_back({sformat("a noise at {} dB", level_db),
                       [=](std::size_t n, unsigned seed) { return at_rms(white(n, seed + 100), level_db); }});
    return all;
}

struct Shape {
    std::string name;
    std::function<dsp::Signal(dsp::Signal)> make;
    bool fast = false;
};

// A response's delay is the time before its direct sound arrives, over whatever background the file holds ahead of it
// and however it rises: a rumble or a hum whose crests pass the direct sound's own, or a quiet noise, under a room's
// direct sound, a subwoofer's slow one and a linear-phase filter's ringing ahead of it. Every such file is taken when
// its direct sound comes within 200 ms, and refused for its delay when it comes later, wherever the background's
// largest crest falls.
TEST(ImportDelay, IsTheDirectSoundsArrivalOverAnyBackground) {
    const std::vector<Shape> shapes = {
        {"as measured", [](dsp::Signal ir) { return ir; }, true},
        {"a subwoofer's, 80 Hz",
         [](dsp::Signal ir) { return scaled_to_peak(dsp::fixtures::low_passed(std::move(ir), 80.0, fs, 4)); }},
        {"linear-phase at 1 kHz", [](dsp::Signal ir) { return scaled_to_peak(linear_phase(ir)); }},
    };
    int misread_by_the_largest_sample = 0;
    for (const Shape& shape : shapes)
        for (const Background& background : backgrounds())
            for (const double at_s : {0.0, 0.005, 0.15, 0.18, 0.22, 0.25, 0.4})
                for (unsigned seed = 1; seed <= 3; ++seed) {
                    if (background.loud && !shape.fast)
                        continue;
                    const dsp::Signal clean = shape.make(room_response(at_s, seed));
                    dsp::Signal samples = background.make(clean.size(), seed);
                    std::size_t largest = 0;
                    for (std::size_t i = 0; i < samples.size(); ++i) {
                        samples[i] += clean[i];
                        largest = std::abs(samples[i]) > std::abs(samples[largest]) ? i : largest;
                    }
                    misread_by_the_largest_sample += (static_cast<double>(largest) > 0.2 * fs) != (at_s > 0.2);
                    const ImportedIr ir{ImportKind::Wav, Samples(samples), static_cast<std::size_t>(fs)};
                    const std::string where =
                        sformat("{}, {}, direct sound at {} s, seed {}", shape.name, background.name, at_s, seed);
                    const auto checked = check_imported_measurement({}, {}, ir, ResponseUse::RoomPosition);
                    if (at_s <= 0.2) {
                        EXPECT_TRUE(checked) << where << ": " << (checked ? "" : check_ir_content(checked.error()));
                        continue;
                    }
                    if (checked) {
                        ADD_FAILURE() << where << ": taken";
                        continue;
                    }
                    const auto* late = std::get_if<LatePeak>(&checked.error());
                    if (!late) {
                        ADD_FAILURE() << where << ": " << check_ir_content(checked.error());
                        continue;
                    }
                    // From the filter's ringing 10 ms ahead of it to a subwoofer's rise over a background, whose first
                    // crest may not double the background's, at most 12 ms late, and its top up to 5 ms after that.
                    EXPECT_GE(late->peak_ms, 1000.0 * at_s - 10.0) << where;
                    EXPECT_LE(late->peak_ms, 1000.0 * at_s + 17.0) << where;
                }
    // What a delay read at the largest sample would have judged wrongly, for the record.
    EXPECT_GT(misread_by_the_largest_sample, 20) << misread_by_the_largest_sample;
}

} // namespace
} // namespace korvel::app
