#include "app/measurements/import_batch.h"
#include "app/measurements/import_checks.h"
#include "app/measurements/tests/support/clip_evidence.h"
#include "app/measurements/tests/support/measurement_files.h"
#include "app/splice/splice_edits.h"
#include "app/tests/support/commit_rig.h"
#include "app/tests/support/finish_reading.h"
#include "app/tests/support/ir_window_parts.h"
#include "app/tests/support/splice_at_once.h"
#include "base/format.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "dsp/signal/levels.h"
#include "io/wav.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <span>
#include <tuple>
#include <utility>

namespace korvel::app {
namespace {

using fixtures::at_level;
using fixtures::slow_room;
using fixtures::slow_room_noise;
using fixtures::written;
using testing::StartsWith;

constexpr double fs = 48000.0;
constexpr std::size_t onset = 480;

/// A room's direct sound through a loudspeaker's second-order 18 kHz low-pass (RBJ's biquad), `delay` samples after
/// `onset` (a windowed sinc), then its diffuse decay; its largest magnitude is 1.
dsp::Signal fast_arrival(double delay = 0.0) {
    std::mt19937 random(5);
    std::normal_distribution<double> gauss;
    dsp::Signal room(24000);
    for (std::size_t n = onset + 20; n < room.size(); ++n)
        room[n] = 0.05 * gauss(random) * std::exp(-6.9 * static_cast<double>(n - onset) / 12000.0);
    for (std::size_t n = onset - 16; n <= onset + 16; ++n) {
        const double x = static_cast<double>(n) - static_cast<double>(onset) - delay;
        const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * x / 17.0);
        room[n] += (x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x)) * window;
    }
    dsp::Signal out = fixtures::loudspeaker_low_pass(room, fs);
    const double peak = std::ranges::max(out, {}, [](double v) { return std::abs(v); });
    for (double& sample : out)
        sample /= std::abs(peak);
    return out;
}

/// A linear-phase pulse band-limited to 0.8 of Nyquist (a Hann-windowed sinc), half a sample after `onset`: its two
/// top samples are equal, and so is each pair about them. Its largest magnitude is 1.
dsp::Signal half_sample_pulse() {
    dsp::Signal samples(24000);
    for (std::size_t n = onset - 40; n <= onset + 41; ++n) {
        const double x = static_cast<double>(n) - static_cast<double>(onset) - 0.5;
        samples[n] = std::sin(0.8 * std::numbers::pi * x) / (0.8 * std::numbers::pi * x) *
                     (0.5 + 0.5 * std::cos(std::numbers::pi * x / 41.0));
    }
    const double top = samples[onset];
    for (double& sample : samples)
        sample /= top;
    return samples;
}

/// Driven 0.01 dB past where `count` samples pass its peak, and held at `level` there.
dsp::Signal clipped(const dsp::Signal& samples, std::ptrdiff_t count, double level) {
    dsp::Signal magnitudes(samples.size());
    std::ranges::transform(samples, magnitudes.begin(), [](double v) { return std::abs(v); });
    std::ranges::nth_element(magnitudes, magnitudes.begin() + count - 1, std::greater{});
    const double gain = 1.001 / magnitudes[static_cast<std::size_t>(count - 1)];
    dsp::Signal out = samples;
    for (double& sample : out)
        sample = std::clamp(sample * gain, -1.0, 1.0) * level;
    return out;
}

std::expected<ImportWarnings, ImportRefusal> checked(dsp::SignalView samples) {
    ImportedIr ir{ImportKind::Wav, dsp::Signal(samples.begin(), samples.end()), static_cast<std::size_t>(fs)};
    return check_imported_measurement(project::Driver{}, {0, 0}, ir);
}

/// No response is taken for clipped that is not: a fast arrival with its peak anywhere between two samples, whose top
/// two lie within one code, at full scale as 16 bits, as their codes saved as floats and as floats, and 6 dB down; and
/// a symmetric pulse half a sample late, whose two top samples are equal.
TEST(ClippedImports, UnclippedResponsesAreTakenWhereverTheirPeakFalls) {
    struct Form {
        const char* what;
        double level;
        int bits; ///< The codes it is rounded to.
    };
    const Form forms[] = {
        {"16 bits at full scale", 32767.0 / 32768.0, 16},
        {"16 bits, 6 dB down", 0.5, 16},
        {"24 bits at full scale", 1.0 - std::ldexp(1.0, -23), 24},
        {"16-bit codes as floats", 32767.0 / 32768.0, 16},
        {"floats at 1", 1.0, 0},
        {"floats at half scale", 0.5, 0},
    };
    for (const Form& form : forms) {
        for (int step = 0; step < 100; ++step) {
            const double delay = step / 100.0;
            const auto verdict = checked(at_level(fast_arrival(delay), form.level, form.bits));
            EXPECT_TRUE(verdict) << form.what << ", a fast arrival " << delay
                                 << " sample late: " << check_ir_content(verdict.error());
        }
        const auto verdict = checked(at_level(half_sample_pulse(), form.level, form.bits));
        EXPECT_TRUE(verdict) << form.what
                             << ", a symmetric pulse half a sample late: " << check_ir_content(verdict.error());
    }
}

/// A fast arrival clipped so that 2, 3 or 6 samples pass its peak is refused at any level: floats clipped at 1 or at
/// half scale, 16 bits at full scale, and 16 or 24 bits clipped at full scale and then scaled 6 or 20 dB down and
/// saved again, which leaves the clipped samples on one code. So is a symmetric pulse clipped over three samples.
TEST(ClippedImports, AResponseClippedAtAnyLevelIsRefused) {
    struct Form {
        const char* what;
        double level;
        int bits;
        double scaled_after;
    };
    const Form forms[] = {
        {"floats at 1", 1.0, 0, 1.0},
        {"floats at half scale", 0.5, 0, 1.0},
        {"16 bits at full scale", 32767.0 / 32768.0, 16, 1.0},
        {"16 bits, then 6 dB down", 32767.0 / 32768.0, 16, 0.5},
        {"24 bits, then 6 dB down", 1.0 - std::ldexp(1.0, -23), 24, 0.5},
        {"24 bits, then 20 dB down", 1.0 - std::ldexp(1.0, -23), 24, 0.1},
    };
    for (const Form& form : forms)
        for (const std::ptrdiff_t count : {2, 3, 6}) {
            const dsp::Signal file = at_level(at_level(clipped(fast_arrival(), count, form.level), 1.0, form.bits),
                                              form.scaled_after, form.bits);
            const auto verdict = checked(file);
            ASSERT_FALSE(verdict) << form.what << ", " << count << " samples";
            const auto* clip = std::get_if<ClippedResponse>(&verdict.error());
            ASSERT_TRUE(clip) << form.what << ", " << count << " samples";
            EXPECT_NEAR(clip->level_db, 20.0 * std::log10(form.level * form.scaled_after), 0.01) << form.what;
        }
    EXPECT_FALSE(checked(clipped(half_sample_pulse(), 3, 1.0)));
}

/// A first-order low-pass at a quarter of the rate (bilinear: b = [1/2, 1/2], no pole) turns each arrival into two
/// equal samples: the direct sound alone, with copies of it, and over a room's decay. None of them is clipped. A file
/// whose top is reached at two such pairs, or at a pair and a sample apart, holds more than one peak: it is.
TEST(ClippedImports, AQuarterRateFirstOrderLowPassIsTaken) {
    const auto through_low_pass = [](const dsp::Signal& pulses) {
        dsp::Signal out(pulses.size());
        for (std::size_t n = 0; n < pulses.size(); ++n)
            out[n] = 0.5 * (pulses[n] + (n == 0 ? 0.0 : pulses[n - 1]));
        return out;
    };
    dsp::Signal alone(9600);
    alone[onset] = 1.0;
    dsp::Signal copies = alone;
    copies[onset + 53] = 0.63;
    copies[onset + 149] = -0.32;
    std::mt19937 random(7);
    std::normal_distribution<double> gauss;
    dsp::Signal room = alone;
    for (std::size_t n = onset + 30; n < room.size(); ++n)
        room[n] = 0.03 * gauss(random) * std::exp(-6.9 * static_cast<double>(n - onset) / 4800.0);
    for (const auto& [what, pulses] :
         {std::pair("alone", alone), std::pair("with copies", copies), std::pair("over a room", room)})
        for (const auto& [level, bits] :
             {std::pair(0.5, 0), std::pair(1.0, 0), std::pair(0.5, 16), std::pair(0.5, 24)}) {
            const auto verdict = checked(at_level(through_low_pass(pulses), level, bits));
            EXPECT_TRUE(verdict) << what << " at " << level << ", " << bits
                                 << " bits: " << check_ir_content(verdict.error());
        }
    dsp::Signal twice = copies;
    twice[onset + 53] = 1.0;
    EXPECT_FALSE(checked(through_low_pass(twice)));
    dsp::Signal pair_and_one = through_low_pass(copies);
    pair_and_one[onset + 300] = pair_and_one[onset];
    EXPECT_FALSE(checked(pair_and_one));
}

/// Two equal arrivals with nothing within 6 dB of them, at 16 bits down to 30 dB under full scale and as floats: two
/// lone samples on the top that no broad top holds, whatever the level. Fast arrivals at 20 and 30 dB under full scale,
/// with only a few thousand codes at their top, are taken wherever their peak falls.
TEST(ClippedImports, LowLevelsAndEqualLonePeaksAreNoClipping) {
    dsp::Signal twins(9600);
    twins[onset] = 1.0;
    twins[onset + 700] = -1.0;
    twins[onset + 20] = 0.3;
    for (const double level : {0.5, 0.1, std::pow(10.0, -1.5)})
        for (const int bits : {0, 16}) {
            const auto verdict = checked(at_level(twins, level, bits));
            EXPECT_TRUE(verdict) << level << ", " << bits << " bits: " << check_ir_content(verdict.error());
        }
    for (const double level : {0.1, std::pow(10.0, -1.5)})
        for (int step = 0; step < 100; ++step) {
            const dsp::Signal arrival = fast_arrival(step / 100.0);
            const auto verdict = checked(at_level(arrival, level, 16));
            EXPECT_TRUE(verdict) << level << ", a fast arrival " << step / 100.0
                                 << " sample late: " << check_ir_content(verdict.error());
        }
}

/// White-noise bursts of 10 ms at -6 dBFS in 16 bits, as a noise generator writes them, reach their top code twice
/// now and then by chance (about one in forty): none is clipped. The same bursts driven 3 dB past their top, so that
/// three samples or more are held on it, are.
TEST(ClippedImports, NoiseBurstsThatReachTheirTopTwiceByChanceAreTaken) {
    std::mt19937 random(2027);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::size_t twice = 0;
    for (int burst = 0; burst < 2000; ++burst) {
        dsp::Signal noise(96 + 480 + 14400);
        for (std::size_t n = 96; n < 96 + 480; ++n)
            noise[n] = uniform(random);
        const dsp::Signal file = at_level(noise, 0.5, 16);
        const double top = std::ranges::max(file, {}, [](double v) { return std::abs(v); });
        twice +=
            std::ranges::count_if(file, [&](double v) { return std::abs(std::abs(v) - std::abs(top)) < 1e-9; }) > 1;
        const auto verdict = checked(file);
        EXPECT_TRUE(verdict) << "burst " << burst << ": " << check_ir_content(verdict.error());
        dsp::Signal driven = noise;
        for (double& sample : driven)
            sample = std::clamp(std::sqrt(2.0) * sample, -1.0, 1.0);
        const auto clipped_verdict = checked(at_level(driven, 0.5, 16));
        ASSERT_FALSE(clipped_verdict) << "burst " << burst << " clipped";
        EXPECT_TRUE(std::holds_alternative<ClippedResponse>(clipped_verdict.error())) << "burst " << burst;
    }
    EXPECT_GT(twice, 20U); // the case the bursts are for
}
/// Normal-noise bursts of 2,000 samples 20.6 dB under full scale, clipped there on 3 to 5 samples: a normal tail falls
/// ever faster towards its top, and from the values under the top it puts three samples on one 16-bit code in far
/// fewer than one burst in 10,000, so most bursts clipped on three are refused (read from the mean density of the
/// values under the top, one in nine was), and every one on more, in 24 bits and as floats too. Unclipped, every
/// burst is taken.
TEST(ClippedImports, NormalBurstsClippedUnderFullScaleAreToldFromTheirTail) {
    std::mt19937 random(77);
    std::normal_distribution<double> normal;
    const double level = std::pow(10.0, -20.6 / 20.0);
    std::size_t refused_on_three = 0;
    constexpr int bursts = 200;
    for (int burst = 0; burst < bursts; ++burst) {
        dsp::Signal noise(96 + 2000 + 14400);
        for (std::size_t n = 96; n < 96 + 2000; ++n)
            noise[n] = normal(random);
        const double peak = std::ranges::max(noise, {}, [](double v) { return std::abs(v); });
        for (const int bits : {16, 24, 0}) {
            const auto taken = checked(at_level(noise, level / std::abs(peak), bits));
            EXPECT_TRUE(taken) << "burst " << burst << ", " << bits << " bits: " << check_ir_content(taken.error());
            for (const std::ptrdiff_t count : {3, 4, 5}) {
                const auto verdict = checked(at_level(clipped(noise, count, level), 1.0, bits));
                const bool refused = !verdict && std::holds_alternative<ClippedResponse>(verdict.error());
                if (bits == 16 && count == 3)
                    refused_on_three += refused ? 1 : 0;
                else
                    EXPECT_TRUE(refused) << "burst " << burst << ", " << bits << " bits, clipped on " << count;
            }
        }
    }
    EXPECT_GT(refused_on_three, bursts / 2);
}

std::optional<ImportRefusal> file_verdict(dsp::SignalView samples, double rate) {
    ImportedIr ir{ImportKind::Wav, dsp::Signal(samples.begin(), samples.end()), static_cast<std::size_t>(rate)};
    return check_file_samples(ir);
}

std::string said(const std::optional<ImportRefusal>& refusal) {
    return refusal ? check_ir_content(*refusal) : "taken";
}

/// A level held by design is no clipping, in 16 and 24 bits and as floats, at 44.1, 48 and 96 kHz: square waves and
/// pulse trains of 20 Hz to 5 kHz, -1 to -30 dBFS, duty cycles of 10 to 90 %, about zero or from silence, their
/// shorter level down to one sample; a constant
/// held for 10 to 100,000 samples amid silence, from the file's start, as a step to its end, or as the whole file;
/// tones whose period is a whole number of samples, which reach the same top once a period. Nor is a square wave a
/// rate raised by repeating samples, unless each of its levels lasts the same few samples, as a held tone at the
/// Nyquist frequency does. Sines and sweeps driven 0.5 to 6 dB past a level and held there are still clipped.
TEST(ClippedImports, LevelsHeldByDesignAreNoClippingAndClippedWaveformsStillAre) {
    std::size_t squares = 0, holds = 0, tones = 0, clipped_waveforms = 0;
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const int bits : {16, 24, 0}) {
            const auto length = static_cast<std::size_t>(0.2 * rate);
            for (const double level_db : {-1.0, -6.0, -12.0, -20.0, -30.0}) {
                const double level = std::pow(10.0, level_db / 20.0);
                for (const double hz : {20.0, 100.0, 300.0, 1000.0, 3000.0, 5000.0})
                    for (const double duty : {0.1, 0.25, 0.5, 0.75, 0.9})
                        for (const double rest : {-level, 0.0}) {
                            const double shortest = std::min(duty, 1.0 - duty) * rate / hz;
                            dsp::Signal square(length);
                            for (std::size_t n = 0; n < length; ++n)
                                square[n] =
                                    std::fmod(static_cast<double>(n) * hz / rate + 0.13, 1.0) < duty ? level : rest;
                            const auto verdict = file_verdict(written(square, bits), rate);
                            const bool nyquist_hold =
                                duty == 0.5 && shortest <= 8.0 && shortest == std::floor(shortest);
                            EXPECT_TRUE(!verdict || (nyquist_hold && std::holds_alternative<HeldSamples>(*verdict)))
                                << hz << " Hz, " << level_db << " dBFS, duty " << duty << ", rest " << rest << ", "
                                << bits << " bits at " << rate << " Hz: " << said(verdict);
                            ++squares;
                        }
                for (const std::size_t held : {10U, 100U, 1000U, 8000U, 100000U})
                    for (const auto& [where, from, to] :
                         {std::tuple("amid silence", 1000U, 1000U + held), std::tuple("from the start", 0U, held),
                          std::tuple("a step to the end", 1000U, 2000U + held),
                          std::tuple("the whole file", 0U, 2000U + held)}) {
                        dsp::Signal samples(2000U + held);
                        std::fill(samples.begin() + from, samples.begin() + to, -level);
                        const auto verdict = file_verdict(written(samples, bits), rate);
                        EXPECT_FALSE(verdict) << held << " samples held " << where << " at " << level_db << " dBFS, "
                                              << bits << " bits at " << rate << " Hz: " << said(verdict);
                        ++holds;
                    }
                if (level_db < -20.0)
                    continue;
                for (const double period : {24.0, 48.0, 100.0, 441.0})
                    for (const double phase : {0.0, 0.5, 0.21}) {
                        dsp::Signal tone(length);
                        for (std::size_t n = 0; n < length; ++n)
                            tone[n] =
                                level * std::cos(2.0 * std::numbers::pi * (static_cast<double>(n) + phase) / period);
                        const auto verdict = file_verdict(written(tone, bits), rate);
                        EXPECT_FALSE(verdict)
                            << "a tone of " << period << " samples a period, phase " << phase << ", " << level_db
                            << " dBFS, " << bits << " bits at " << rate << " Hz: " << said(verdict);
                        ++tones;
                    }
            }
            for (const double level_db : {-1.0, -6.0, -20.0, -30.0})
                for (const double hz : {20.0, 100.0, 1000.0, 5000.0})
                    for (const double past_db : {0.5, 1.0, 3.0, 6.0})
                        for (const bool sweep : {false, true}) {
                            // The slope into a run of some 500 samples or more, under half a code a sample, is within
                            // the rounding of the two samples it is read over.
                            if (bits == 16 && level_db == -30.0 && hz == 20.0 && past_db <= 1.0)
                                continue;
                            const double level = std::pow(10.0, level_db / 20.0);
                            const double drive = level * std::pow(10.0, past_db / 20.0);
                            const double rise = std::log(hz / 10.0); // a sweep from 10 Hz up to `hz`
                            dsp::Signal samples(length);
                            for (std::size_t n = 0; n < length; ++n) {
                                const double t = static_cast<double>(n) / rate;
                                const double phase =
                                    sweep ? 2.0 * std::numbers::pi * 10.0 * 0.2 / rise * std::expm1(t / 0.2 * rise)
                                          : 2.0 * std::numbers::pi * hz * t + 0.3;
                                samples[n] = std::clamp(drive * std::sin(phase), -level, level);
                            }
                            const auto verdict = file_verdict(written(samples, bits), rate);
                            EXPECT_TRUE(verdict && std::holds_alternative<ClippedResponse>(*verdict))
                                << (sweep ? "a sweep to " : "a sine of ") << hz << " Hz driven " << past_db
                                << " dB past " << level_db << " dBFS, " << bits << " bits at " << rate
                                << " Hz: " << said(verdict);
                            ++clipped_waveforms;
                        }
        }
    EXPECT_EQ(squares, 3U * 3U * 5U * 6U * 5U * 2U);
    EXPECT_EQ(holds, 3U * 3U * 5U * 5U * 4U);
    EXPECT_EQ(tones, 3U * 3U * 4U * 4U * 3U);
    EXPECT_GT(clipped_waveforms, 1100U);

    // As the issue met them, through the whole import: a 100 Hz square wave at -6 dBFS and a constant held for 8,000
    // samples, in 16 bits at 48 kHz, are taken; the same square driven 6 dB past -6 dBFS through a first-order
    // 2 kHz low-pass and held there is refused in the words it always was.
    const double level = std::pow(10.0, -6.0 / 20.0);
    dsp::Signal square(7200), held(9600), driven(7200);
    for (std::size_t n = 0; n < square.size(); ++n)
        square[n] = n % 480 < 240 ? level : -level;
    std::fill(held.begin() + 1000, held.begin() + 9000, level);
    const double pole = std::exp(-2.0 * std::numbers::pi * 2000.0 / fs);
    double smooth = 0.0;
    for (std::size_t n = 0; n < driven.size(); ++n) {
        smooth = pole * smooth + (1.0 - pole) * 2.0 * square[n];
        driven[n] = std::clamp(smooth, -level, level);
    }
    const auto square_verdict = checked(at_level(square, 1.0, 16));
    EXPECT_TRUE(square_verdict) << check_ir_content(square_verdict.error());
    const auto held_verdict = checked(at_level(held, 1.0, 16));
    EXPECT_TRUE(held_verdict) << check_ir_content(held_verdict.error());
    const auto driven_verdict = checked(at_level(driven, 1.0, 16));
    ASSERT_FALSE(driven_verdict);
    const ScopeExit english([] { set_language(Language::English); });
    set_language(Language::English);
    EXPECT_THAT(check_ir_content(driven_verdict.error()),
                testing::MatchesRegex("Import refused: the impulse response is clipped \\([0-9]+ samples in a row flat "
                                      "at its peak, -6.0 dB re full scale, from [0-9.]+ ms\\). Measure again with "
                                      "less level where it was clipped, before it was scaled .*"));
}

/// A tone from a generator whose period is no whole number of samples is no clipping at any rate, frequency, level or
/// format, dithered or not: its values pile up at its crest, and a polynomial through the samples beside a crest
/// overshoots it by about 1.5 w^4 of its amplitude (hundreds of codes at 1-3 kHz), where the sinusoid they lie on
/// leads to it. The same tones driven 1 or 6 dB past a level and held there are still clipped.
TEST(ClippedImports, FreeRunningTonesAreTakenWhereverTheirCrestsFall) {
    std::mt19937 random(1977);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (const int bits : {16, 24, 0})
            for (const double hz : {100.0, 997.0, 1500.0, 2000.0, 2500.0, 3000.0, 5000.0, 10000.0, 19997.0})
                for (const double level_db : {-0.1, -6.0, -20.0})
                    for (const bool dithered : {false, true}) {
                        if (dithered && bits == 0)
                            continue;
                        const double level = std::pow(10.0, level_db / 20.0);
                        const double scale = bits == 0 ? 1.0 : std::ldexp(1.0, bits - 1);
                        const double phase = 2.0 * std::numbers::pi * (uniform(random) + 0.5);
                        const auto tone = [&](double past_db) {
                            dsp::Signal samples(static_cast<std::size_t>(0.2 * rate));
                            const double drive = level * std::pow(10.0, past_db / 20.0);
                            for (std::size_t n = 0; n < samples.size(); ++n) {
                                const double value = std::clamp(
                                    drive *
                                        std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate + phase),
                                    -level, level);
                                // Triangular dither of two steps' width before the rounding, as a generator adds it.
                                samples[n] = dithered ? value + (uniform(random) + uniform(random)) / scale : value;
                            }
                            return written(samples, bits);
                        };
                        const auto verdict = file_verdict(tone(0.0), rate);
                        EXPECT_FALSE(verdict)
                            << hz << " Hz at " << level_db << " dBFS, " << bits << " bits"
                            << (dithered ? ", dithered" : "") << " at " << rate << " Hz: " << said(verdict);
                        if (dithered || hz > 5000.0)
                            continue;
                        for (const double past_db : {1.0, 6.0}) {
                            const auto clipped_verdict = file_verdict(tone(past_db), rate);
                            EXPECT_TRUE(clipped_verdict && std::holds_alternative<ClippedResponse>(*clipped_verdict))
                                << hz << " Hz driven " << past_db << " dB past " << level_db << " dBFS, " << bits
                                << " bits at " << rate << " Hz: " << said(clipped_verdict);
                        }
                    }
}

/// A square wave of 20 Hz to 5 kHz, duty cycles of 5 to 95 %, dithered as a generator writes it (triangular, two
/// steps wide, before the rounding) is no clipping: its levels go up and down by a code or two about their own, reach
/// the top code no more often than the codes under it, and meet at edges between two levels however short either
/// lasts. Sines of 20 Hz to 1 kHz and squares of 20 and 100 Hz through a 200 Hz low-pass, dithered and then
/// driven 1 to 6 dB past a level and held there, are still clipped.
TEST(ClippedImports, DitheredSquareWavesAreTakenAndDitheredWaveformsHeldPastALevelAreNot) {
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    std::size_t squares = 0;
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const int bits : {16, 24}) {
            const double scale = std::ldexp(1.0, bits - 1);
            const auto length = static_cast<std::size_t>(0.2 * rate);
            const auto dithered = [&](dsp::Signal samples) {
                for (double& sample : samples)
                    sample += (uniform(random) + uniform(random)) / scale;
                return written(samples, bits);
            };
            for (const double level_db : {-1.0, -6.0, -20.0, -30.0}) {
                const double level = std::pow(10.0, level_db / 20.0);
                for (const double hz : {20.0, 100.0, 300.0, 1000.0, 3000.0, 5000.0})
                    for (const double duty : {0.05, 0.25, 0.5, 0.75, 0.95})
                        for (const double rest : {-level, 0.0}) {
                            dsp::Signal square(length);
                            for (std::size_t n = 0; n < length; ++n)
                                square[n] =
                                    std::fmod(static_cast<double>(n) * hz / rate + 0.13, 1.0) < duty ? level : rest;
                            const auto verdict = file_verdict(dithered(square), rate);
                            EXPECT_FALSE(verdict)
                                << hz << " Hz, " << level_db << " dBFS, duty " << duty << ", rest " << rest << ", "
                                << bits << " bits at " << rate << " Hz: " << said(verdict);
                            ++squares;
                        }
                for (const double hz : {20.0, 100.0, 1000.0})
                    for (const double past_db : {1.0, 3.0, 6.0}) {
                        const double drive = level * std::pow(10.0, past_db / 20.0);
                        dsp::Signal sine(length), slow_square(length);
                        const double pole = std::exp(-2.0 * std::numbers::pi * 200.0 / rate);
                        double smooth = 0.0;
                        for (std::size_t n = 0; n < length; ++n) {
                            const double t = static_cast<double>(n) / rate;
                            sine[n] = drive * std::sin(2.0 * std::numbers::pi * hz * t + 0.3);
                            smooth = pole * smooth + (1.0 - pole) * (std::fmod(hz * t, 1.0) < 0.5 ? drive : -drive);
                            slow_square[n] = smooth;
                        }
                        for (const auto& [what, waveform] :
                             {std::pair("a sine", sine), std::pair("a low-passed square", slow_square)}) {
                            // A 1 kHz square through the low-pass never comes near its drive.
                            if (hz > 100.0 && waveform == slow_square)
                                continue;
                            dsp::Signal held = dithered(waveform);
                            for (double& sample : held)
                                sample = std::clamp(sample, -std::round(level * scale) / scale,
                                                    std::round(level * scale) / scale);
                            const auto verdict = file_verdict(held, rate);
                            EXPECT_TRUE(verdict && std::holds_alternative<ClippedResponse>(*verdict))
                                << what << " of " << hz << " Hz, dithered and driven " << past_db << " dB past "
                                << level_db << " dBFS, " << bits << " bits at " << rate << " Hz: " << said(verdict);
                        }
                    }
            }
        }
    EXPECT_EQ(squares, 3U * 2U * 4U * 6U * 5U * 2U);
}

/// A subwoofer's room response (a fourth-order Butterworth low-pass, its top many samples broad) is judged by the
/// steps its samples hold: 24-bit codes saved in 32-bit integers, as some programs write them, round the top to a
/// 24-bit code, not a 32-bit one. Driven 2 dB past its peak and held, it is clipped.
TEST(ClippedImports, ASlowResponseIsJudgedByTheCodesItsFileHolds) {
    constexpr double rate = 96000.0;
    const auto room = [&](double corner_hz, unsigned seed) { return slow_room(rate, corner_hz, 4, seed); };
    for (const double corner_hz : {40.0, 80.0, 120.0, 200.0})
        for (unsigned seed = 0; seed < 16; ++seed) {
            const dsp::Signal response = room(corner_hz, seed);
            for (const double peak_db : {-0.1, -0.5, -1.0, -1.5, -2.0, -2.8, -3.5, -4.0, -5.0, -6.0}) {
                const double level = std::pow(10.0, peak_db / 20.0);
                const auto verdict = file_verdict(at_level(response, level, 24), rate);
                EXPECT_FALSE(verdict) << corner_hz << " Hz, seed " << seed << ", " << peak_db
                                      << " dBFS: " << said(verdict);
                dsp::Signal driven = response;
                for (double& sample : driven)
                    sample = std::clamp(sample * std::pow(10.0, 0.1), -1.0, 1.0);
                EXPECT_TRUE(file_verdict(at_level(driven, level, 24), rate))
                    << corner_hz << " Hz, seed " << seed << ", driven past " << peak_db << " dBFS";
            }
        }
}

/// A file is clipped where the waveform's own curve about its top says it would have gone past it by more than the
/// file's rounding, whatever the run's length: slow room responses (second- and fourth-order low-passes of 40 to 200
/// Hz), whose decay's noise rides on their broad top as a wiggle of a few codes, so that two samples of a crest may
/// share a code between sides that do not join, are taken at every rate, format, level and offset, and refused once
/// driven 0.5 to 6 dB past their peak.
TEST(ClippedImports, ASlowResponseIsClippedWhereItsCurveSaysSoAtEveryRateAndLevel) {
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (const double corner_hz : {40.0, 80.0, 200.0})
            for (const int order : {2, 4})
                for (const unsigned seed : {0U, 2U}) {
                    const dsp::Signal response = slow_room(rate, corner_hz, order, seed);
                    for (const int bits : {16, 24, 0})
                        for (const double peak_db : {-0.1, -1.0, -2.8, -6.0})
                            for (const double offset : {0.0, 0.01}) {
                                const double level = std::pow(10.0, peak_db / 20.0);
                                const auto file = [&](double past_db) {
                                    dsp::Signal samples = response;
                                    for (double& sample : samples)
                                        sample = std::clamp(sample * std::pow(10.0, past_db / 20.0) * (1.0 - offset) +
                                                                offset,
                                                            -1.0, 1.0) *
                                                 level;
                                    return written(samples, bits);
                                };
                                const std::string what = sformat("{} Hz order {}, seed {}, {} bits, {} dBFS, "
                                                                 "offset {} at {} Hz",
                                                                 corner_hz, order, seed, bits, peak_db, offset, rate);
                                const auto verdict = file_verdict(file(0.0), rate);
                                EXPECT_FALSE(verdict) << what << ": " << said(verdict);
                                for (const double past_db : {0.5, 6.0}) {
                                    const auto clipped_verdict = file_verdict(file(past_db), rate);
                                    EXPECT_TRUE(clipped_verdict &&
                                                std::holds_alternative<ClippedResponse>(*clipped_verdict))
                                        << what << " driven " << past_db << " dB past: " << said(clipped_verdict);
                                }
                            }
                }
}

/// A file rounded to 16-bit codes and then scaled by a gain that is no power of two (normalised, calibrated, lowered
/// by a dB) and saved as floats holds its codes scaled by that gain: it is judged on them. Slow room responses at every
/// level are taken, and refused once driven 0.5 or 6 dB past their peak before the rounding; so is a fast arrival
/// clipped on 3 or 6 samples.
TEST(ClippedImports, AFileScaledAfterItsRoundingIsJudgedOnItsScaledCodes) {
    const auto scaled = [](dsp::Signal samples, double gain) {
        samples = written(std::move(samples), 16);
        const double peak = dsp::peak_level(samples);
        for (double& sample : samples)
            sample = static_cast<float>(sample * (gain > 0.0 ? gain : 0.99 / peak));
        return samples;
    };
    // The gains: a dB down, 3 dB down, and normalised to a peak of 0.99.
    for (const double gain : {0.8913, std::sqrt(0.5), 0.0}) {
        for (const double rate : {44100.0, 96000.0})
            for (const double corner_hz : {40.0, 80.0, 200.0})
                for (const int order : {2, 4}) {
                    const dsp::Signal response = slow_room(rate, corner_hz, order, 0);
                    for (const double peak_db : {-0.1, -1.0, -2.8, -6.0}) {
                        const auto file = [&](double past_db) {
                            dsp::Signal samples = response;
                            for (double& sample : samples)
                                sample = std::clamp(sample * std::pow(10.0, past_db / 20.0), -1.0, 1.0) *
                                         std::pow(10.0, peak_db / 20.0);
                            return scaled(std::move(samples), gain);
                        };
                        const std::string what =
                            sformat("{} Hz order {}, {} dBFS at {} Hz, gain {}", corner_hz, order, peak_db, rate, gain);
                        const auto verdict = file_verdict(file(0.0), rate);
                        EXPECT_FALSE(verdict) << what << ": " << said(verdict);
                        for (const double past_db : {0.5, 6.0}) {
                            const auto clipped_verdict = file_verdict(file(past_db), rate);
                            EXPECT_TRUE(clipped_verdict && std::holds_alternative<ClippedResponse>(*clipped_verdict))
                                << what << " driven " << past_db << " dB past: " << said(clipped_verdict);
                        }
                    }
                }
        for (const std::ptrdiff_t count : {3, 6}) {
            const auto verdict = checked(scaled(clipped(fast_arrival(), count, 32767.0 / 32768.0), gain));
            EXPECT_FALSE(verdict) << "a fast arrival clipped on " << count << " samples, gain " << gain;
        }
    }
}

/// The import judges a file by what it shows: over slow and fast room responses (second- and fourth-order low-passes
/// of 40 to 200 Hz at 44.1 to 192 kHz), as 16- and 24-bit codes and floats, peaks of -0.1 to -6 dBFS, over offsets of
/// up to 2 %, driven 0 to 6 dB past their peak and held there, every file whose clip moved a sample further than the
/// file's rounding, its curve's own cubic term and the wiggle of its sides allow (`fixtures::clip_evidence`) is refused
/// as clipped, and every file no clip moved is taken. A clip the file does not show is named with its figures, whatever
/// its verdict: an unclipped waveform of the same curve and wiggle rounds to that very file. Every corner, order, rate,
/// format and peak is met with every drive, the offset and the seed of the decay's noise turning through theirs.
TEST(ClippedImports, AFileIsRefusedWhereItShowsItsClipAndTakenWhereNoClipMovedIt) {
    constexpr double rates[] = {44100.0, 48000.0, 96000.0, 192000.0};
    constexpr double corners_hz[] = {40.0, 60.0, 80.0, 120.0, 200.0};
    constexpr int formats[] = {16, 24, 0};
    constexpr double peaks_db[] = {-0.1, -1.0, -2.8, -6.0};
    constexpr double offsets[] = {0.0, 0.01, -0.02};
    constexpr double drives_db[] = {0.0, 0.02, 0.1, 0.5, 2.0, 6.0};
    constexpr unsigned seeds = 24;
    std::map<std::tuple<double, double, int, unsigned>, dsp::Signal> responses;
    std::size_t case_number = 0, shown = 0, unmoved = 0;
    std::vector<std::string> hidden;
    for (const double rate : rates)
        for (const double corner_hz : corners_hz)
            for (const int order : {2, 4})
                for (const int bits : formats)
                    for (const double peak_db : peaks_db)
                        for (const double past_db : drives_db) {
                            const double offset = offsets[case_number % std::size(offsets)];
                            const auto seed = static_cast<unsigned>((7 * case_number++) % seeds);
                            auto [at, fresh] = responses.try_emplace({rate, corner_hz, order, seed});
                            if (fresh)
                                at->second = slow_room(rate, corner_hz, order, seed);
                            const double level = std::pow(10.0, peak_db / 20.0);
                            const double gain = level * std::pow(10.0, past_db / 20.0);
                            dsp::Signal driven = at->second;
                            for (double& sample : driven)
                                sample = gain * (sample * (1.0 - std::abs(offset)) + offset);
                            dsp::Signal cut = driven;
                            for (double& sample : cut)
                                sample = std::clamp(sample, -level, level);
                            const fixtures::ClipEvidence evidence = fixtures::clip_evidence(driven, cut, bits);
                            const auto verdict = file_verdict(written(cut, bits), rate);
                            const std::string what =
                                sformat("{} Hz order {} seed {}, {} bits, {} dBFS, offset {}, {} dB past, at {} Hz",
                                        corner_hz, order, seed, bits, peak_db, offset, past_db, rate);
                            const std::string figures = sformat(
                                "a run of {} moved {:.1} steps, {:.1} allowed (third difference {:.1}, wiggle {:.1})",
                                evidence.run, evidence.moved_steps, evidence.allowed_steps, evidence.third_steps,
                                evidence.wiggle_steps);
                            const bool refused_as_clipped =
                                verdict && std::holds_alternative<ClippedResponse>(*verdict);
                            if (!evidence.moved) {
                                ++unmoved;
                                EXPECT_FALSE(verdict) << what << ": " << said(verdict);
                            } else if (evidence.shown) {
                                ++shown;
                                EXPECT_TRUE(refused_as_clipped) << what << ", " << figures << ": " << said(verdict);
                            } else {
                                hidden.push_back(what + ", " + figures + ": " + said(verdict));
                            }
                        }
    EXPECT_GT(unmoved, 0U);
    EXPECT_GT(shown, 0U);
    for (const std::string& file : hidden)
        std::printf("clipped, not in the file: %s\n", file.c_str());
}

/// `response` at `level` driven `past_db` past it, and the same clipped at that level, both with the same triangular
/// dither of two codes' width of a `bits` converter, drawn from `seed`: a response clipped and then dithered, and the
/// waveform its clip is judged against.
std::pair<dsp::Signal, dsp::Signal> clipped_and_dithered(dsp::Signal response, double level, double past_db, int bits,
                                                         unsigned seed) {
    for (double& sample : response)
        sample *= level * std::pow(10.0, past_db / 20.0);
    dsp::Signal cut = response;
    for (double& sample : cut)
        sample = std::clamp(sample, -level, level);
    fixtures::dither_alike(response, cut, bits, seed);
    return {std::move(response), std::move(cut)};
}

/// A response clipped and then dithered, as an interface that dithers its converter's output leaves it, holds no run
/// on one code: its held level scatters over a few codes. The curve through the samples on both sides of the stretch
/// at its top still rises over the stretch by more than its sides' own scatter, the dither's, allows, and the file
/// is refused wherever it shows its clip (`fixtures::clip_evidence`, the same dither on the unclipped waveform); the
/// same files dithered unclipped are taken. Slow responses of orders 3 to 6, driven up to 0.5 dB past, in 16 and 24
/// bits and as floats that carry a 24-bit converter's dither, which leaves no two samples of the held level equal.
TEST(ClippedImports, AResponseDitheredAfterItsClipIsRefusedWhereItShowsTheClip) {
    std::size_t case_number = 0, shown = 0, unmoved = 0;
    for (const double rate : {44100.0, 96000.0, 192000.0})
        for (const double corner_hz : {60.0, 120.0, 200.0})
            for (const int order : {3, 6})
                for (const int bits : {16, 24, 0})
                    for (const double peak_db : {-0.1, -2.8})
                        for (const double past_db : {0.0, 0.1, 0.5}) {
                            const auto seed = static_cast<unsigned>(case_number++);
                            const double level = std::pow(10.0, peak_db / 20.0);
                            const auto [driven, cut] =
                                clipped_and_dithered(slow_room(rate, corner_hz, order, seed % 4), level, past_db,
                                                     bits != 0 ? bits : 24, seed);
                            const fixtures::ClipEvidence evidence = fixtures::clip_evidence(driven, cut, bits);
                            const auto verdict = file_verdict(written(cut, bits), rate);
                            const std::string what =
                                sformat("{} Hz order {} seed {}, {} bits, {} dBFS, {} dB past, at {} Hz", corner_hz,
                                        order, seed % 4, bits, peak_db, past_db, rate);
                            const bool refused = verdict && std::holds_alternative<ClippedResponse>(*verdict);
                            if (!evidence.moved) {
                                ++unmoved;
                                EXPECT_FALSE(verdict) << what << ": " << said(verdict);
                            } else if (evidence.shown) {
                                ++shown;
                                EXPECT_TRUE(refused)
                                    << what << ", a run of " << evidence.run << " moved " << evidence.moved_steps
                                    << " steps, " << evidence.allowed_steps << " allowed: " << said(verdict);
                            }
                        }
    EXPECT_GT(unmoved, 0U);
    EXPECT_GT(shown, 0U);
}

/// A slow crest dithered by its converter, unclipped, leaves a few samples on its top code as often as the dither puts
/// them there, in a row or apart: its sides' curvature leads to their level, within what the dither scatters a sample
/// by, and no count of them tells of a cut. Clipped and then dithered, the same crest holds a stretch whose sides would
/// have gone on over it, and is refused wherever it shows its clip. First- and second-order low-passes of 40 to 200 Hz
/// at 44.1 to 96 kHz, in 16 bits, peaks of -0.1 to -6 dBFS, over offsets of up to 2 %, each with four draws of dither.
TEST(ClippedImports, ADitheredSlowCrestIsTakenWhateverSamplesShareItsTopCode) {
    constexpr int bits = 16;
    std::size_t case_number = 0, crowded_tops = 0, shown = 0;
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const double corner_hz : {40.0, 80.0, 120.0, 200.0})
            for (const int order : {1, 2})
                for (const double peak_db : {-0.1, -1.0, -2.8, -6.0})
                    for (const double offset : {0.0, 0.01, -0.02})
                        for (const double past_db : {0.0, 0.5}) {
                            const auto seed = static_cast<unsigned>(case_number++);
                            const double level = std::pow(10.0, peak_db / 20.0);
                            dsp::Signal response = slow_room(rate, corner_hz, order, seed % 2);
                            for (double& sample : response)
                                sample = sample * (1.0 - std::abs(offset)) + offset;
                            const auto [driven, cut] = clipped_and_dithered(response, level, past_db, bits, seed);
                            const fixtures::ClipEvidence evidence = fixtures::clip_evidence(driven, cut, bits);
                            const dsp::Signal file = written(cut, bits);
                            const auto verdict = file_verdict(file, rate);
                            const std::string what =
                                sformat("{} Hz order {} seed {}, {} dBFS, offset {}, {} dB past, at {} Hz", corner_hz,
                                        order, seed % 2, peak_db, offset, past_db, rate);
                            if (!evidence.moved) {
                                const double top = std::ranges::max(file, {}, [](double v) { return std::abs(v); });
                                crowded_tops += std::ranges::count(file, top) >= 2 ? 1 : 0;
                                EXPECT_FALSE(verdict) << what << ": " << said(verdict);
                            } else if (evidence.shown && evidence.run > 2) {
                                ++shown;
                                EXPECT_TRUE(verdict && std::holds_alternative<ClippedResponse>(*verdict))
                                    << what << ", a run of " << evidence.run << " moved " << evidence.moved_steps
                                    << " steps, " << evidence.allowed_steps << " allowed: " << said(verdict);
                            }
                        }
    EXPECT_GT(crowded_tops, 5U);
    EXPECT_GT(shown, 100U);
}

/// A waveform that rises steeply into its held level and falls steeply out of it, as a first-order response's onset
/// and decay or a fast arrival's lobes do, is no curve that a quartic through its sides follows: its clip is told by
/// the slopes about the stretch, which no unclipped waveform leaves within the dither's spread for two samples or more
/// by chance. Dithered after the clip, such files are refused wherever they show it, and the same files dithered
/// unclipped are taken.
TEST(ClippedImports, AHeldLevelBetweenSteepSidesIsRefusedDitheredOrNot) {
    std::size_t case_number = 0, shown = 0, unmoved = 0;
    for (const double rate : {44100.0, 192000.0})
        for (const auto& [corner_hz, order] :
             {std::pair(40.0, 1), std::pair(200.0, 1), std::pair(2000.0, 2), std::pair(8000.0, 4)})
            for (const int bits : {16, 24})
                for (const double past_db : {0.0, 0.5, 6.0}) {
                    const auto seed = static_cast<unsigned>(case_number++);
                    const double level = std::pow(10.0, -1.0 / 20.0);
                    const auto [driven, cut] =
                        clipped_and_dithered(slow_room(rate, corner_hz, order, seed % 4), level, past_db, bits, seed);
                    const fixtures::ClipEvidence evidence = fixtures::clip_evidence(driven, cut, bits);
                    const auto verdict = file_verdict(written(cut, bits), rate);
                    const std::string what =
                        sformat("{} Hz order {}, {} bits, {} dB past, at {} Hz", corner_hz, order, bits, past_db, rate);
                    if (!evidence.moved) {
                        ++unmoved;
                        EXPECT_FALSE(verdict) << what << ": " << said(verdict);
                    } else if (evidence.shown && evidence.run >= 2) {
                        ++shown;
                        EXPECT_TRUE(verdict && std::holds_alternative<ClippedResponse>(*verdict))
                            << what << ", a run of " << evidence.run << " moved " << evidence.moved_steps
                            << " steps: " << said(verdict);
                    }
                }
    EXPECT_GT(unmoved, 0U);
    EXPECT_GT(shown, 0U);
}

/// A second-order response driven 2 or 6 dB past its level and dithered after the clip holds its top for tens to
/// hundreds of samples, on sides no one quartic follows that far out: a fast rise and a slow decay. Near the stretch,
/// over the scale of the waveform's own curvature, they still rise over it, and the file is refused; the same responses
/// dithered and unclipped are taken.
TEST(ClippedImports, ADitheredTopHeldForHundredsOfSamplesIsRefused) {
    std::size_t long_tops = 0;
    unsigned seed = 0;
    for (const double rate : {44100.0, 96000.0, 192000.0})
        for (const double corner_hz : {60.0, 120.0, 200.0})
            for (const int bits : {16, 24})
                for (const double peak_db : {-0.1, -2.8})
                    for (const double past_db : {2.0, 6.0}) {
                        const double level = std::pow(10.0, peak_db / 20.0);
                        const dsp::Signal response = slow_room(rate, corner_hz, 2, seed % 4);
                        const std::string what = sformat("{} Hz seed {}, {} bits, {} dBFS, {} dB past, at {} Hz",
                                                         corner_hz, seed % 4, bits, peak_db, past_db, rate);
                        const auto [driven, cut] = clipped_and_dithered(response, level, past_db, bits, seed);
                        const fixtures::ClipEvidence evidence = fixtures::clip_evidence(driven, cut, bits);
                        ASSERT_TRUE(evidence.shown) << what;
                        long_tops += evidence.run >= 100 ? 1 : 0;
                        const auto verdict = file_verdict(written(cut, bits), rate);
                        EXPECT_TRUE(verdict && std::holds_alternative<ClippedResponse>(*verdict))
                            << what << ", a run of " << evidence.run << ": " << said(verdict);
                        const auto unclipped = clipped_and_dithered(response, level, 0.0, bits, seed).second;
                        EXPECT_FALSE(file_verdict(written(unclipped, bits), rate)) << what << " unclipped";
                        ++seed;
                    }
    EXPECT_GT(long_tops, 0U);
}

/// A single sample cut from a crest leaves no flat top, but where the crest is broad enough for its sides to be one
/// curve (some tens of samples a lobe: fourth-order low-passes of 2 kHz at 96 kHz and 4 kHz at 192 kHz), that curve
/// rises over the sample by more than their scatter allows, and the file is refused for it; where it is sharper than
/// the parabolas of its sides follow (2 kHz at 44.1 and 48 kHz, 4 kHz at 96 kHz, 8 kHz at 192 kHz, some twenty
/// samples a period), the sextic through both sides leads over it all the same. The same file unclipped is taken.
/// The clip is in each file (`fixtures::clip_evidence`): it moved the sample further than rounding, the crest's cubic
/// and the noise that rides on it allow.
TEST(ClippedImports, ALoneSampleUnderTheCurveOfItsSidesIsClipped) {
    struct Crest {
        double rate, corner_hz, past_db;
    };
    for (const auto& [rate, corner_hz, past_db] :
         {Crest{96000.0, 2000.0, 0.02}, Crest{192000.0, 4000.0, 0.02}, Crest{44100.0, 2000.0, 0.1},
          Crest{48000.0, 2000.0, 0.1}, Crest{96000.0, 4000.0, 0.1}, Crest{192000.0, 8000.0, 0.1}})
        for (const int bits : {16, 24, 0})
            for (const double peak_db : {-0.1, -1.0, -2.8, -6.0})
                for (const double offset : {0.0, 0.01}) {
                    const dsp::Signal response = slow_room(rate, corner_hz, 4, 0);
                    const dsp::Signal noise = slow_room_noise(rate, corner_hz, 4, 0);
                    const double level = std::pow(10.0, peak_db / 20.0);
                    const double gain = level * std::pow(10.0, past_db / 20.0);
                    const auto driven = [&](double past) {
                        dsp::Signal samples = response;
                        for (double& sample : samples)
                            sample = level * std::pow(10.0, past / 20.0) * (sample * (1.0 - offset) + offset);
                        return samples;
                    };
                    const dsp::Signal over = driven(past_db);
                    dsp::Signal cut = over, over_noise = noise;
                    for (double& sample : cut)
                        sample = std::clamp(sample, -level, level);
                    for (double& sample : over_noise)
                        sample *= gain * (1.0 - offset);
                    const fixtures::ClipEvidence evidence = fixtures::clip_evidence(over, cut, bits, over_noise);
                    const std::string what = sformat("{} Hz at {} Hz, {} bits, {} dBFS, offset {}, {} dB past",
                                                     corner_hz, rate, bits, peak_db, offset, past_db);
                    ASSERT_TRUE(evidence.shown && evidence.run == 1) << what;
                    const auto verdict = file_verdict(written(cut, bits), rate);
                    const auto* clipped = verdict ? std::get_if<ClippedResponse>(&*verdict) : nullptr;
                    EXPECT_TRUE(clipped && clipped->samples == 1) << what << ": " << said(verdict);
                    const auto unclipped = file_verdict(written(driven(0.0), bits), rate);
                    EXPECT_FALSE(unclipped) << what << ", unclipped: " << said(unclipped);
                }
}

/// Rounded to 16-bit codes with triangular dither of two codes' width, as a converter's output is.
dsp::Signal dithered(dsp::Signal samples, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> half_code(-0.5, 0.5);
    for (double& sample : samples)
        sample = std::clamp(std::round(sample * 32768.0 + half_code(random) + half_code(random)), -32768.0, 32767.0) /
                 32768.0;
    return samples;
}

/// How many samples clipping `samples` at `level` moved by more than four 16-bit codes.
std::size_t moved_by_clipping(const dsp::Signal& samples, double level) {
    return static_cast<std::size_t>(
        std::ranges::count_if(samples, [&](double v) { return std::abs(v) - level > 4.0 / 32768.0; }));
}

/// A slow top driven only just past a level, 0.02 to 0.1 dB, is held there for tens to hundreds of samples, which its
/// waveform reaches through values a code or two apart: no edge of a square wave, whose levels a jump parts, however
/// near under the top the samples next to the run lie. Every such file that holding moved a sample by more than four
/// codes is refused.
TEST(ClippedImports, ASlowTopHeldJustPastALevelIsNoEdgeBetweenTwoLevels) {
    std::size_t refused = 0;
    for (const double rate : {96000.0, 192000.0})
        for (const double corner_hz : {40.0, 60.0, 80.0})
            for (const unsigned seed : {0U, 1U}) {
                const dsp::Signal response = slow_room(rate, corner_hz, 4, seed);
                for (const double peak_db : {-2.8, -6.0})
                    for (const double offset : {0.0, 0.01})
                        for (const double past_db : {0.02, 0.1}) {
                            const double level = std::pow(10.0, peak_db / 20.0);
                            dsp::Signal driven = response;
                            for (double& sample : driven)
                                sample = (sample * (1.0 - offset) + offset) * level * std::pow(10.0, past_db / 20.0);
                            if (moved_by_clipping(driven, level) == 0)
                                continue;
                            for (double& sample : driven)
                                sample = std::clamp(sample, -level, level);
                            const auto verdict = file_verdict(written(driven, 16), rate);
                            refused += verdict && std::holds_alternative<ClippedResponse>(*verdict);
                            EXPECT_TRUE(verdict && std::holds_alternative<ClippedResponse>(*verdict))
                                << corner_hz << " Hz, seed " << seed << ", " << peak_db << " dBFS, offset " << offset
                                << ", driven " << past_db << " dB past at " << rate << " Hz: " << said(verdict);
                        }
            }
    EXPECT_GT(refused, 40U);
}

/// The response moved by a DC offset (a share of full scale), brought to a peak level and driven `past_db` past it.
dsp::Signal offset_and_driven(dsp::Signal samples, double offset, double level, double past_db) {
    const double gain = level * std::pow(10.0, past_db / 20.0);
    for (double& sample : samples)
        sample = (sample * (1.0 - std::abs(offset)) + offset) * gain;
    return samples;
}

/// The grid of responses that a clipping test drives past their level.
struct DrivenGrid {
    std::vector<double> rates, corners_hz;
    std::vector<unsigned> seeds;
    std::vector<double> peaks_db, offsets;
};

/// Each response of the grid (second and fourth order), at each peak level and offset, written in 16 bits: the file at
/// its level is taken, and `try_past` is given the response driven past it (by the dB it is asked), its level and
/// what the case is.
void for_each_driven(const DrivenGrid& grid,
                     const std::function<void(const std::function<dsp::Signal(double)>& driven, double level,
                                              double rate, const std::string& what)>& try_past) {
    for (const double rate : grid.rates)
        for (const double corner_hz : grid.corners_hz)
            for (const int order : {2, 4})
                for (const unsigned seed : grid.seeds) {
                    const dsp::Signal response = slow_room(rate, corner_hz, order, seed);
                    for (const double peak_db : grid.peaks_db)
                        for (const double offset : grid.offsets) {
                            const double level = std::pow(10.0, peak_db / 20.0);
                            const auto driven = [&](double past_db) {
                                return offset_and_driven(response, offset, level, past_db);
                            };
                            const std::string what = sformat("{} Hz order {}, seed {}, {} dBFS, offset {} at {} Hz",
                                                             corner_hz, order, seed, peak_db, offset, rate);
                            const auto taken = file_verdict(written(driven(0.0), 16), rate);
                            EXPECT_FALSE(taken) << what << ": " << said(taken);
                            try_past(driven, level, rate, what);
                        }
                }
}

/// A slow top held 0.02 dB past a level lies on one code for ten samples or more, and its curve, whose sides the
/// decay's noise roughens, reaches the level within what they can tell: it is clipped all the same where both sides
/// fall away faster than a curve that rounding left flat over so many samples can. Unclipped, the same tops are taken.
TEST(ClippedImports, ASlowTopFlatterThanItsSidesAllowIsClippedThoughItsCurveReachesIt) {
    std::size_t refused = 0;
    const DrivenGrid grid{.rates = {96000.0, 192000.0},
                          .corners_hz = {40.0, 60.0, 80.0, 120.0},
                          .seeds = {2U, 3U},
                          .peaks_db = {-2.8, -6.0},
                          .offsets = {0.0, 0.01, -0.02}};
    for_each_driven(grid, [&](const auto& driven, double level, double rate, const std::string& what) {
        dsp::Signal cut = driven(0.02);
        if (moved_by_clipping(cut, level) == 0)
            return;
        for (double& sample : cut)
            sample = std::clamp(sample, -level, level);
        const auto verdict = file_verdict(written(cut, 16), rate);
        refused += verdict && std::holds_alternative<ClippedResponse>(*verdict);
        EXPECT_TRUE(verdict && std::holds_alternative<ClippedResponse>(*verdict))
            << what << ", driven 0.02 dB past: " << said(verdict);
    });
    EXPECT_GT(refused, 100U);
}

/// A 40 Hz room response at 44.1 kHz whose decay's noise wiggles its crest leaves three samples on its top code by
/// itself, its sides falling away faster on one side than a parabola flat over three samples can, as a curve whose
/// curvature turns there does: it is taken at its level, as 16 bits over an offset or not. Driven past it, it is
/// refused wherever holding moved a sample by more than four codes, and taken where it moved none by more than one.
TEST(ClippedImports, ThreeSamplesOnTheTopOfAWigglingSlowCrestAreNoClipping) {
    const DrivenGrid grid{
        .rates = {44100.0}, .corners_hz = {40.0}, .seeds = {4U, 5U}, .peaks_db = {-2.8}, .offsets = {0.0, 0.01}};
    std::size_t refused = 0;
    for_each_driven(grid, [&](const auto& driven, double level, double rate, const std::string& what) {
        for (const double past_db : {0.02, 0.1, 0.5, 2.0}) {
            dsp::Signal cut = driven(past_db);
            const std::size_t moved = moved_by_clipping(cut, level);
            const bool untouched =
                std::ranges::none_of(cut, [&](double v) { return std::abs(v) - level > 1.0 / 32768.0; });
            if (moved == 0 && !untouched)
                continue;
            for (double& sample : cut)
                sample = std::clamp(sample, -level, level);
            const auto verdict = file_verdict(written(cut, 16), rate);
            const bool as_clipped = verdict && std::holds_alternative<ClippedResponse>(*verdict);
            refused += as_clipped;
            EXPECT_EQ(as_clipped, moved > 0) << what << ", driven " << past_db << " dB past: " << said(verdict);
        }
    });
    EXPECT_GT(refused, 20U);
}

/// A second-order slow room response in 16 bits, over an offset or not, driven `past_db` past a peak level.
struct SlowCrest {
    double rate, corner_hz;
    unsigned seed;
    double peak_db, offset, past_db;
};

/// Each crest leaves `least_on_top` samples or more on its top and is taken, and is refused once driven 0.5 or 2 dB
/// past its peak.
void expect_taken_until_driven_past(std::span<const SlowCrest> crests, std::ptrdiff_t least_on_top) {
    for (const auto& [rate, corner_hz, seed, peak_db, offset, past_db] : crests) {
        const double level = std::pow(10.0, peak_db / 20.0);
        const dsp::Signal response = slow_room(rate, corner_hz, 2, seed);
        const auto file = [&](double past) {
            dsp::Signal samples = offset_and_driven(response, offset, level, past);
            for (double& sample : samples)
                sample = std::clamp(sample, -level, level);
            return written(samples, 16);
        };
        const std::string what =
            sformat("{} Hz, seed {}, {} dBFS, offset {} at {} Hz", corner_hz, seed, peak_db, offset, rate);
        const dsp::Signal taken = file(past_db);
        const auto top = std::ranges::max(taken, {}, [](double v) { return std::abs(v); });
        EXPECT_GE(std::ranges::count(taken, top), least_on_top) << what;
        const auto verdict = file_verdict(taken, rate);
        EXPECT_FALSE(verdict) << what << ", driven " << past_db << " dB past: " << said(verdict);
        for (const double past : {0.5, 2.0}) {
            const auto clipped_verdict = file_verdict(file(past), rate);
            EXPECT_TRUE(clipped_verdict && std::holds_alternative<ClippedResponse>(*clipped_verdict))
                << what << ", driven " << past << " dB past: " << said(clipped_verdict);
        }
    }
}

/// A slow crest whose decay's noise turns its curvature at the top leaves three or four samples on its top code and
/// falls away from them faster than a parabola flat over them can: by as much as the cubic its side's third difference
/// allows, which rounding may have read up to four steps short, and a side's curvature, continued to the top, may fall
/// short of it by as much as that side's own turn. Such files (second-order low-passes of 40 and 80 Hz) are taken
/// until driven past their peak.
TEST(ClippedImports, AFlatTopFallsAwayAsFastAsTheCubicItsSidesAllow) {
    const SlowCrest crests[] = {
        {44100.0, 40.0, 1, -0.1, -0.02, 0.1},   {44100.0, 40.0, 5, -1.0, -0.02, 0.0},
        {44100.0, 40.0, 5, -2.8, -0.02, 0.02},  {48000.0, 40.0, 19, -1.0, -0.02, 0.0},
        {48000.0, 40.0, 19, -6.0, -0.02, 0.02}, {96000.0, 80.0, 14, -6.0, -0.02, 0.02},
        {96000.0, 80.0, 14, -6.0, 0.01, 0.0},   {96000.0, 80.0, 14, -0.1, -0.02, 0.0},
    };
    expect_taken_until_driven_past(crests, 3);
}

/// A slow crest whose decay's noise wiggles it leaves two samples on its top code, one side rising into them as a line
/// whose third difference changes by no more than rounding alone puts in a fourth difference, which continued one
/// sample on reaches a few codes over them: within what that side's turn may be, or further where the other side
/// falls short of their level, the crest turning there by itself. Such files (second-order low-passes of 60 to 200 Hz
/// at 44.1 to 192 kHz) are taken until driven past their peak.
TEST(ClippedImports, APairOnASlowTopIsNoCutWithinWhatRoundingMovesItsSidesTurn) {
    const SlowCrest crests[] = {
        {48000.0, 120.0, 0, -6.0, -0.02, 0.02}, {44100.0, 60.0, 8, -0.1, 0.01, 0.0},
        {96000.0, 60.0, 9, -0.1, 0.0, 0.0},     {96000.0, 60.0, 9, -0.1, 0.01, 0.1},
        {96000.0, 60.0, 9, -1.0, 0.01, 0.0},    {96000.0, 60.0, 9, -2.8, 0.0, 0.0},
        {96000.0, 80.0, 9, -2.8, -0.02, 0.0},   {44100.0, 80.0, 20, -2.8, 0.0, 0.0},
        {96000.0, 200.0, 11, -2.8, -0.02, 0.0}, {192000.0, 200.0, 6, -2.8, -0.02, 0.02},
        {44100.0, 60.0, 8, -0.1, -0.02, 0.0},   {96000.0, 60.0, 9, -0.1, 0.01, 0.0},
        {44100.0, 120.0, 7, -6.0, -0.02, 0.02},
    };
    expect_taken_until_driven_past(crests, 2);
}

/// A fast response (a second- or fourth-order low-pass of 2 to 8 kHz at 44.1 to 96 kHz) held just past a level on
/// exactly two samples is refused, however sharply its onset turns on one side of them: the curvature of the other
/// side, smooth there, says the waveform was going on over them. Unclipped, such responses are taken.
TEST(ClippedImports, AFastResponseHeldOnTwoSamplesIsRefusedByTheSideThatTells) {
    std::size_t pairs = 0;
    const DrivenGrid grid{.rates = {44100.0, 48000.0, 96000.0},
                          .corners_hz = {2000.0, 4000.0, 8000.0},
                          .seeds = {0U, 3U},
                          .peaks_db = {-0.1, -2.8, -6.0},
                          .offsets = {0.0, -0.02}};
    for_each_driven(grid, [&](const auto& driven, double level, double rate, const std::string& what) {
        for (const double past_db : {0.02, 0.1, 0.5}) {
            dsp::Signal cut = driven(past_db);
            const auto held = std::ranges::count_if(cut, [&](double v) { return std::abs(v) > level; });
            if (held != 2 || moved_by_clipping(cut, level) == 0)
                continue;
            ++pairs;
            for (double& sample : cut)
                sample = std::clamp(sample, -level, level);
            const auto verdict = file_verdict(written(cut, 16), rate);
            EXPECT_TRUE(verdict && std::holds_alternative<ClippedResponse>(*verdict))
                << what << ", driven " << past_db << " dB past: " << said(verdict);
        }
    });
    EXPECT_GT(pairs, 50U);
}

/// Whatever the number of samples on the top, the curve through the samples about them says whether the waveform was
/// cut there: a fast arrival (a 3 to 8 kHz low-pass at 96 to 192 kHz) driven 0.1 to 0.5 dB past a level, which moves
/// two samples or more, is refused, though only two share the top; a slow top that dither and the response's own
/// wiggle leave three or four samples on one code, its sides scattered by a few codes about their curve, is taken.
TEST(ClippedImports, TheCurveAboutATopTellsItsCutWhateverTheSamplesOnIt) {
    std::size_t pairs = 0;
    for (const double rate : {96000.0, 176400.0, 192000.0})
        for (const double corner_hz : {3000.0, 5000.0, 8000.0})
            for (const unsigned seed : {0U, 1U, 2U}) {
                const dsp::Signal response = slow_room(rate, corner_hz, 4, seed);
                for (const double peak_db : {-0.5, -2.8, -6.0})
                    for (const double past_db : {0.1, 0.5}) {
                        const double level = std::pow(10.0, peak_db / 20.0);
                        dsp::Signal driven = response;
                        for (double& sample : driven)
                            sample *= level * std::pow(10.0, past_db / 20.0);
                        if (moved_by_clipping(driven, level) < 2)
                            continue;
                        dsp::Signal cut = driven;
                        for (double& sample : cut)
                            sample = std::clamp(sample, -level, level);
                        const dsp::Signal file = written(cut, 16);
                        const auto top = std::ranges::max(file, {}, [](double v) { return std::abs(v); });
                        pairs += std::ranges::count(file, top) == 2;
                        const auto verdict = file_verdict(file, rate);
                        EXPECT_TRUE(verdict && std::holds_alternative<ClippedResponse>(*verdict))
                            << corner_hz << " Hz, seed " << seed << ", " << peak_db << " dBFS driven " << past_db
                            << " dB past at " << rate << " Hz: " << said(verdict);
                    }
            }
    EXPECT_GT(pairs, 20U);
    for (const double rate : {96000.0, 176400.0, 192000.0})
        for (const double corner_hz : {60.0, 70.0})
            for (unsigned seed = 0; seed < 16; ++seed) {
                const dsp::Signal response = slow_room(rate, corner_hz, seed % 2 == 0 ? 2 : 4, seed);
                for (const double peak_db : {-0.1, -0.5, -2.8, -6.0})
                    for (const double offset : {0.0, 0.01, -0.02}) {
                        dsp::Signal samples = response;
                        for (double& sample : samples)
                            sample = (sample * (1.0 - std::abs(offset)) + offset) * std::pow(10.0, peak_db / 20.0);
                        const auto verdict = file_verdict(dithered(samples, seed + 100), rate);
                        EXPECT_FALSE(verdict)
                            << corner_hz << " Hz, seed " << seed << ", " << peak_db << " dBFS, offset " << offset
                            << " at " << rate << " Hz: " << said(verdict);
                    }
            }
}

/// A tone whose period is a whole number of samples reaches its top once a period, as often as every other value: a
/// crest that the sinusoid of its sides says was cut is clipping however often the file repeats it, as a 3 kHz tone
/// at 48 kHz driven 0.5 to 6 dB past a level and held there, over an offset or not, and a tone of eight samples a
/// period, both of whose crests were cut, read by the turn of the period it repeats with. Unclipped, such tones are
/// taken down to three samples a period, over an offset or not. Clipped at three or four samples a period, a tone is
/// another tone of the same frequency over an offset, which no file tells from one.
TEST(ClippedImports, TonesThatRepeatThemselvesAreClippedWhereTheirCrestsWereCut) {
    std::mt19937 random(77);
    std::uniform_real_distribution<double> turn(0.0, 1.0);
    const struct {
        double rate, hz;
    } tones[] = {{48000.0, 3000.0},  {48000.0, 1500.0},  {96000.0, 3000.0}, {192000.0, 12000.0}, {48000.0, 16000.0},
                 {48000.0, 12000.0}, {96000.0, 12000.0}, {48000.0, 6000.0}, {192000.0, 24000.0}, {96000.0, 1500.0}};
    for (const auto& [rate, hz] : tones)
        for (const int bits : {16, 24, 0})
            for (const double level_db : {-0.1, -3.0, -6.0})
                for (const double offset : {0.0, 0.02}) {
                    const double level = std::pow(10.0, level_db / 20.0);
                    const double phase = 2.0 * std::numbers::pi * turn(random);
                    const auto tone = [&](double past_db) {
                        dsp::Signal samples(static_cast<std::size_t>(0.2 * rate));
                        const double drive = level * std::pow(10.0, past_db / 20.0) * (1.0 - offset);
                        for (std::size_t n = 0; n < samples.size(); ++n)
                            samples[n] = std::clamp(
                                drive * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate + phase) +
                                    offset * level,
                                -level, level);
                        return written(samples, bits);
                    };
                    const std::string what =
                        sformat("{} Hz at {} Hz, {} bits, {} dBFS, offset {}", hz, rate, bits, level_db, offset);
                    const auto verdict = file_verdict(tone(0.0), rate);
                    EXPECT_FALSE(verdict) << what << ": " << said(verdict);
                    if (rate / hz <= 4.0)
                        continue;
                    // From 0.5 dB past, every crest loses a sample at 16 samples a period or fewer, from 1 dB at 8.
                    for (const double past_db : {0.5, 1.0, 6.0}) {
                        if (rate / hz <= 8.0 && past_db < 1.0)
                            continue;
                        const auto clipped_verdict = file_verdict(tone(past_db), rate);
                        EXPECT_TRUE(clipped_verdict && std::holds_alternative<ClippedResponse>(*clipped_verdict))
                            << what << " driven " << past_db << " dB past: " << said(clipped_verdict);
                    }
                }
}

/// A file's rounding is the step its samples hold: floats written by a generator that computes in 25 bits hold steps
/// of 2^-24, as a 20 Hz tone at -30 dBFS does, three and five samples flat at its crest at 96 and 192 kHz. A tone
/// whose crest falls between or on the file's first or last two samples has no side past them to be cut on. Both
/// are taken.
TEST(ClippedImports, AToneIsJudgedByTheStepsItHoldsAndUpToTheFilesEnds) {
    for (const double rate : {96000.0, 192000.0}) {
        dsp::Signal tone(static_cast<std::size_t>(0.2 * rate));
        const double level = std::pow(10.0, -30.0 / 20.0);
        for (std::size_t n = 0; n < tone.size(); ++n)
            tone[n] =
                std::ldexp(std::round(std::ldexp(
                               level * std::sin(2.0 * std::numbers::pi * 20.0 * static_cast<double>(n) / rate), 24)),
                           -24);
        const auto verdict = file_verdict(tone, rate);
        EXPECT_FALSE(verdict) << "20 Hz at " << rate << " Hz: " << said(verdict);
    }
    for (const int bits : {16, 24, 0})
        for (const double hz : {20.0, 50.0, 1000.0})
            for (const double crest : {-1.5, -1.0, 0.0, 0.5})
                for (const double level_db : {-0.1, -6.0}) {
                    dsp::Signal tone(4800);
                    // A crest from the end, counted back from the last sample, or from the start.
                    const double at = crest < 0.0 ? static_cast<double>(tone.size()) - 1.0 + (crest + 1.0) : crest;
                    for (std::size_t n = 0; n < tone.size(); ++n)
                        tone[n] = std::pow(10.0, level_db / 20.0) *
                                  std::cos(2.0 * std::numbers::pi * hz * (static_cast<double>(n) - at) / fs);
                    const auto verdict = file_verdict(written(tone, bits), fs);
                    EXPECT_FALSE(verdict) << hz << " Hz, crest at " << at << ", " << bits << " bits, " << level_db
                                          << " dBFS: " << said(verdict);
                }
}

/// A response whose rate was raised 2 to 4 times by repeating each sample, at full scale or under it, from any sample
/// on, is refused as held, not as clipped: its top is a run of equal samples, as every sample is. One sample out of
/// its block is no hold.
TEST(ImportRefusals, AZeroOrderHoldIsToldFromClipping) {
    for (const std::size_t repeats : {2U, 3U, 4U})
        for (const double level : {1.0, 0.5})
            for (const std::size_t offset : {0U, 1U}) {
                const dsp::Signal slow = at_level(fast_arrival(), level, 16);
                dsp::Signal held(offset);
                for (const double sample : std::span(slow).first(slow.size() / repeats))
                    held.insert(held.end(), repeats, sample);
                const auto verdict = checked(held);
                ASSERT_FALSE(verdict) << repeats;
                const auto* hold = std::get_if<HeldSamples>(&verdict.error());
                ASSERT_TRUE(hold) << repeats << " at " << level << ": " << check_ir_content(verdict.error());
                EXPECT_EQ(hold->repeats, repeats);
                dsp::Signal broken = held;
                broken[offset + repeats * onset + 1] += 1.0 / 32768.0;
                const auto again = checked(broken);
                EXPECT_TRUE(again || !std::holds_alternative<HeldSamples>(again.error())) << repeats;
            }
    EXPECT_TRUE(checked(at_level(fast_arrival(), 0.5, 16)));
}

/// A file held sample by sample is judged for clipping on the samples it holds, one a block, at their own rate: a slow
/// response at 24 or 48 kHz held 2 to 8 times, in 16 or 24 bits or as floats, at -0.1 or -6 dBFS, over an offset or
/// not, is refused as held and no more, and driven 0.5 or 2 dB past its peak and held there, as held and clipped. A 12
/// kHz tone at 48 kHz driven 6 dB past its peak, each crest held on two samples, is sample for sample a tone at half
/// the rate held twice, all of whose samples are crests: refused as held or clipped, since no sample tells which.
/// Where one sample of each crest passes the peak, it is no hold.
TEST(ClippedImports, AHeldFileIsJudgedForClippingOnTheSamplesItHolds) {
    for (const double rate : {24000.0, 48000.0})
        for (const std::size_t repeats : {2U, 3U, 4U, 8U}) {
            if (rate * static_cast<double>(repeats) > 192000.0)
                continue;
            for (const double corner_hz : {40.0, 200.0}) {
                const dsp::Signal response = slow_room(rate, corner_hz, 4, 1);
                dsp::Signal held;
                for (const double sample : response)
                    held.insert(held.end(), repeats, sample);
                for (const int bits : {16, 24, 0})
                    for (const double peak_db : {-0.1, -6.0})
                        for (const double offset : {0.0, -0.02})
                            for (const double past_db : {0.0, 0.5, 2.0}) {
                                const double level = std::pow(10.0, peak_db / 20.0);
                                dsp::Signal samples = offset_and_driven(held, offset, level, past_db);
                                for (double& sample : samples)
                                    sample = std::clamp(sample, -level, level);
                                const auto verdict =
                                    file_verdict(written(samples, bits), rate * static_cast<double>(repeats));
                                const auto* hold = verdict ? std::get_if<HeldSamples>(&*verdict) : nullptr;
                                const std::string what =
                                    sformat("{} Hz held {} times from {} Hz, {} bits, {} dBFS, "
                                            "offset {}, {} dB past",
                                            corner_hz, repeats, rate, bits, peak_db, offset, past_db);
                                ASSERT_TRUE(hold) << what << ": " << said(verdict);
                                EXPECT_EQ(hold->repeats, repeats) << what;
                                EXPECT_EQ(hold->clipped.has_value(), past_db > 0.0) << what << ": " << said(verdict);
                                EXPECT_FALSE(hold->held_or_clipped) << what;
                            }
            }
        }
    std::size_t held_tones = 0;
    for (const int bits : {16, 24, 0})
        for (const double peak_db : {-0.1, -6.0})
            for (int step = 0; step < 20; ++step) {
                const double level = std::pow(10.0, peak_db / 20.0);
                const double phase = 2.0 * std::numbers::pi * step / 20.0;
                dsp::Signal tone(9600);
                for (std::size_t n = 0; n < tone.size(); ++n)
                    tone[n] = std::clamp(
                        2.0 * level * std::sin(std::numbers::pi * static_cast<double>(n) / 2.0 + phase), -level, level);
                const auto verdict = file_verdict(written(tone, bits), fs);
                const auto* hold = verdict ? std::get_if<HeldSamples>(&*verdict) : nullptr;
                // Driven twice past its peak, both samples of each crest pass it where neither lies within 30 degrees
                // of a zero crossing.
                const double from_crossing = std::fmod(phase, std::numbers::pi / 2.0);
                const bool pairs = from_crossing > std::numbers::pi / 6.0 && from_crossing < std::numbers::pi / 3.0;
                held_tones += pairs;
                const std::string what = sformat("12 kHz at {} degrees, {} bits, {} dBFS", step * 18, bits, peak_db);
                // Elsewhere one sample of each crest passes it, which leaves no hold, and no run that tells of a cut.
                if (!pairs) {
                    EXPECT_FALSE(hold) << what << ": " << said(verdict);
                    continue;
                }
                ASSERT_TRUE(hold && hold->clipped) << what << ": " << said(verdict);
                EXPECT_TRUE(hold->held_or_clipped) << what;
                EXPECT_EQ(hold->clipped->samples, 2U) << what;
                EXPECT_NEAR(hold->clipped->level_db, peak_db, 0.01) << what;
            }
    EXPECT_GT(held_tones, 20U);
}

/// The top of a subwoofer's room response, 200 samples about its peak: an image-source room through a second-order
/// 80 Hz low-pass at 48 kHz, in 16-bit codes at -6 dBFS before rounding. Rounded, its broad crest reads 16420 six
/// times, 16422 eight times in a row, 16421 and 16420 four times: the room's fine ripple on a top that turns by under
/// three codes over those thirteen samples, with nothing clipped.
constexpr double subwoofer_crest_codes[] = {
    15660.610, 15665.046, 15668.947, 15672.817, 15677.134, 15681.787, 15686.769, 15691.988, 15697.122, 15702.427,
    15708.173, 15714.664, 15722.000, 15729.567, 15736.911, 15744.305, 15752.370, 15761.416, 15771.346, 15781.558,
    15791.553, 15801.618, 15812.213, 15823.316, 15834.293, 15844.716, 15854.824, 15865.039, 15875.589, 15886.397,
    15897.323, 15908.907, 15921.274, 15933.433, 15944.961, 15956.246, 15967.833, 15980.134, 15993.072, 16006.531,
    16020.581, 16034.657, 16047.867, 16060.276, 16072.443, 16084.332, 16096.033, 16107.826, 16119.453, 16131.101,
    16143.082, 16155.016, 16166.676, 16178.129, 16189.265, 16200.019, 16210.505, 16220.675, 16230.590, 16240.444,
    16249.905, 16258.648, 16266.904, 16274.972, 16283.269, 16291.888, 16300.097, 16307.699, 16315.117, 16322.623,
    16330.281, 16337.401, 16343.427, 16348.706, 16353.605, 16358.206, 16362.869, 16367.815, 16372.763, 16377.429,
    16381.754, 16386.190, 16391.085, 16395.995, 16400.434, 16404.663, 16408.703, 16412.152, 16414.973, 16416.896,
    16418.135, 16419.221, 16419.801, 16419.805, 16419.736, 16419.654, 16419.655, 16420.360, 16421.541, 16422.265,
    16422.402, 16422.189, 16421.927, 16421.939, 16421.927, 16421.522, 16420.608, 16419.600, 16419.516, 16420.096,
    16419.931, 16418.390, 16415.645, 16412.551, 16409.611, 16406.177, 16402.251, 16398.413, 16394.714, 16391.588,
    16389.003, 16385.853, 16381.866, 16377.408, 16372.701, 16367.980, 16363.115, 16357.982, 16352.755, 16347.482,
    16342.429, 16338.154, 16334.690, 16331.714, 16329.462, 16328.353, 16327.922, 16327.382, 16326.408, 16324.936,
    16323.077, 16321.034, 16319.145, 16317.632, 16316.498, 16315.718, 16314.952, 16314.476, 16314.875, 16315.793,
    16316.748, 16317.511, 16317.792, 16317.234, 16315.687, 16313.330, 16310.433, 16306.914, 16302.663, 16297.925,
    16292.835, 16287.506, 16281.857, 16275.782, 16269.407, 16262.985, 16256.845, 16250.861, 16244.701, 16238.238,
    16231.454, 16224.339, 16216.978, 16209.184, 16200.740, 16191.802, 16182.633, 16173.427, 16164.452, 16155.985,
    16147.863, 16139.732, 16130.993, 16121.379, 16111.195, 16100.795, 16090.442, 16080.281, 16070.409, 16060.904,
    16051.995, 16043.760, 16035.977, 16028.186, 16019.932, 16011.192, 16002.220, 15992.922, 15983.218, 15973.275,
};

/// A rounded broad top whose sides fall short of it by no more than rounding and the crest's own curvature allow is no
/// clip, however many samples share its code: the crest above is taken as its 16-bit file and at its neighbours' levels
/// and formats, and refused once a clip moves its samples further than the file shows (`fixtures::clip_evidence`,
/// judged with the same crest unrounded), up to drives whose clipped run the 200 samples still hold sides for.
TEST(ClippedImports, ARoundedBroadTopIsNoClipWhateverTheSamplesOnItsCode) {
    dsp::Signal crest;
    for (const double code : subwoofer_crest_codes)
        crest.push_back(code / 32768.0);
    const dsp::Signal file = written(crest, 16);
    EXPECT_EQ(std::ranges::count(file, std::ranges::max(file)), 8);
    EXPECT_FALSE(file_verdict(file, fs)) << said(file_verdict(file, fs));
    const double peak = std::ranges::max(crest);
    std::size_t shown = 0;
    for (const int bits : {16, 24, 0})
        for (const double peak_db : {-0.1, -1.0, -2.8, -4.0, -6.0, -6.5})
            for (const double past_db : {0.0, 0.01, 0.02, 0.05, 0.1, 0.2}) {
                const double level = std::pow(10.0, peak_db / 20.0);
                dsp::Signal driven = crest;
                for (double& sample : driven)
                    sample *= level / peak * std::pow(10.0, past_db / 20.0);
                dsp::Signal cut = driven;
                for (double& sample : cut)
                    sample = std::clamp(sample, -level, level);
                const fixtures::ClipEvidence evidence = fixtures::clip_evidence(driven, cut, bits);
                const auto verdict = file_verdict(written(cut, bits), fs);
                const std::string what = sformat("{} bits, {} dBFS, {} dB past", bits, peak_db, past_db);
                if (!evidence.moved) {
                    EXPECT_FALSE(verdict) << what << ": " << said(verdict);
                } else if (evidence.shown) {
                    ++shown;
                    EXPECT_TRUE(verdict && std::holds_alternative<ClippedResponse>(*verdict))
                        << what << ": " << said(verdict);
                }
            }
    EXPECT_GT(shown, 0U);
}

TEST(ImportRefusals, EveryClippingAndChannelTextIsWordedInEnglishAndFrench) {
    const ScopeExit english([] { set_language(Language::English); });
    struct Case {
        ImportRefusal refusal;
        const char* english;
        const char* french;
    };
    // A top at full scale was cut where the file was recorded; one under it was cut before the file was scaled, where
    // less level is the remedy, which each text says.
    const Case cases[] = {
        {ClippedResponse{2.1, 3, -0.0003, 1},
         "Import refused: the impulse response is clipped (3 samples in a row at full scale from 2.1 ms). Measure "
         "again with less level.",
         "Import refusé\u00a0: la réponse impulsionnelle est écrêtée (3 échantillons de suite à pleine échelle dès 2,1 "
         "ms). Mesurez de nouveau avec moins de niveau."},
        {ClippedResponse{10.26, 6, -6.02, 1},
         "Import refused: the impulse response is clipped (6 samples in a row flat at its peak, -6.0 dB re full "
         "scale, from 10.3 ms). Measure again with less level where it was clipped, before it was scaled (its top "
         "stands under full scale: the interface's input or a program that processed it cut it).",
         "Import refusé\u00a0: la réponse impulsionnelle est écrêtée (6 échantillons de suite à plat à son pic, -6,0 "
         "dB par rapport à la pleine échelle, dès 10,3 ms). Mesurez de nouveau avec moins de niveau là où elle a été "
         "écrêtée, avant sa mise à l'échelle (son sommet est sous la pleine échelle\u00a0: l'entrée de l'interface ou "
         "un programme qui l'a traitée l'a coupée)."},
        {ClippedResponse{4.54, 1, -0.02, 1},
         "Import refused: the impulse response is clipped (a sample at full scale, under where its sides lead, at 4.5 "
         "ms). Measure again with less level.",
         "Import refusé\u00a0: la réponse impulsionnelle est écrêtée (un échantillon à pleine échelle, sous la courbe "
         "de ses côtés, à 4,5 ms). Mesurez de nouveau avec moins de niveau."},
        {ClippedResponse{22.8, 1, -3.2, 1},
         "Import refused: the impulse response is clipped (a sample at its peak, under where its sides lead, -3.2 dB "
         "re full scale, at 22.8 ms). Measure again with less level where it was clipped, before it was scaled (its "
         "top stands under full scale: the interface's input or a program that processed it cut it).",
         "Import refusé\u00a0: la réponse impulsionnelle est écrêtée (un échantillon à son pic, sous la courbe de ses "
         "côtés, -3,2 dB par rapport à la pleine échelle, à 22,8 ms). Mesurez de nouveau avec moins de niveau là où "
         "elle a été écrêtée, avant sa mise à l'échelle (son sommet est sous la pleine échelle\u00a0: l'entrée de "
         "l'interface ou un programme qui l'a traitée l'a coupée)."},
        {ClippedResponse{0.0, 2, 0.0, 2},
         "Import refused: the impulse response is clipped (2 samples at full scale, apart, from 0.0 ms). Measure "
         "again with less level.",
         "Import refusé\u00a0: la réponse impulsionnelle est écrêtée (2 échantillons à pleine échelle, séparés, dès "
         "0,0 ms). Mesurez de nouveau avec moins de niveau."},
        {ClippedResponse{10.0, 4, -0.06, 4},
         "Import refused: the impulse response is clipped (4 samples at its peak, apart, -0.1 dB re full scale, from "
         "10.0 ms). Measure again with less level where it was clipped, before it was scaled (its top stands under "
         "full scale: the interface's input or a program that processed it cut it).",
         "Import refusé\u00a0: la réponse impulsionnelle est écrêtée (4 échantillons à son pic, séparés, -0,1 dB par "
         "rapport à la pleine échelle, dès 10,0 ms). Mesurez de nouveau avec moins de niveau là où elle a été "
         "écrêtée, avant sa mise à l'échelle (son sommet est sous la pleine échelle\u00a0: l'entrée de l'interface ou "
         "un programme qui l'a traitée l'a coupée)."},
        {ClippedResponse{159.3, 11, -6.02, 2, 8},
         "Import refused: the impulse response is clipped (11 samples at its peak, in 2 places, up to 8 in a row, -6.0 "
         "dB re full scale, from 159.3 ms). Measure again with less level where it was clipped, before it was scaled "
         "(its top stands under full scale: the interface's input or a program that processed it cut it).",
         "Import refusé\u00a0: la réponse impulsionnelle est écrêtée (11 échantillons à son pic, en 2 endroits, "
         "jusqu'à 8 de suite, -6,0 dB par rapport à la pleine échelle, dès 159,3 ms). Mesurez de nouveau avec moins "
         "de niveau là où elle a été écrêtée, avant sa mise à l'échelle (son sommet est sous la pleine "
         "échelle\u00a0: l'entrée de l'interface ou un programme qui l'a traitée l'a coupée)."},
        {ClippedResponse{0.0, 5, 0.0, 2, 3},
         "Import refused: the impulse response is clipped (5 samples at full scale, in 2 places, up to 3 in a row, "
         "from 0.0 ms). Measure again with less level.",
         "Import refusé\u00a0: la réponse impulsionnelle est écrêtée (5 échantillons à pleine échelle, en 2 endroits, "
         "jusqu'à 3 de suite, dès 0,0 ms). Mesurez de nouveau avec moins de niveau."},
        {SilentFirstChannel{2},
         "Import refused: the first channel of this 2-channel file, the one Korvel reads, is silent (every sample is "
         "zero), while another is not. Save the response as the first (left) channel, or as a mono file.",
         "Import refusé\u00a0: le premier canal de ce fichier à 2 canaux, celui que Korvel lit, est muet (tous ses "
         "échantillons sont nuls), alors qu'un autre ne l'est pas. Enregistrez la réponse sur le premier canal "
         "(gauche), ou en mono."},
        {HeldSamples{2},
         "Import refused: every sample of the impulse response is repeated 2 times, as a sample rate raised without "
         "interpolation (a zero-order hold) leaves it. Import the response at its own rate, or resample it with a "
         "low-pass.",
         "Import refusé\u00a0: chaque échantillon de la réponse impulsionnelle est répété 2 fois, comme le laisse une "
         "fréquence d'échantillonnage relevée sans interpolation (un bloqueur d'ordre zéro). Importez la réponse à sa "
         "fréquence d'origine, ou rééchantillonnez-la avec un passe-bas."},
        {HeldSamples{3, ClippedResponse{41.0, 9, -6.02, 1}},
         "Import refused: every sample of the impulse response is repeated 3 times, as a sample rate raised without "
         "interpolation (a zero-order hold) leaves it, and it is clipped (9 samples in a row flat at its peak, -6.0 dB "
         "re full scale, from 41.0 ms). Measure again with less level where it was clipped, before it was scaled (its top "
         "stands under full scale: the interface's input or a program that processed it cut it), and import the "
         "response at its own rate, or resample it with a low-pass.",
         "Import refusé\u00a0: chaque échantillon de la réponse impulsionnelle est répété 3 fois, comme le laisse une "
         "fréquence d'échantillonnage relevée sans interpolation (un bloqueur d'ordre zéro), et elle est écrêtée (9 "
         "échantillons de suite à plat à son pic, -6,0 dB par rapport à la pleine échelle, dès 41,0 ms). Mesurez de "
         "nouveau avec moins de niveau là où elle a été écrêtée, avant sa mise à l'échelle (son sommet est sous la "
         "pleine échelle\u00a0: l'entrée de l'interface ou un programme qui l'a traitée l'a coupée), et importez la "
         "réponse à sa fréquence d'origine, ou rééchantillonnez-la avec un passe-bas."},
        {HeldSamples{2, ClippedResponse{0.0, 2, 0.0, 1}, true},
         "Import refused: every sample of the impulse response is repeated 2 times, as a sample rate raised without "
         "interpolation (a zero-order hold) leaves it, or it is clipped on every crest (2 samples in a row at full "
         "scale from 0.0 ms), as a tone of 4 samples a period held at its peak leaves it: no sample tells which. "
         "Import the response at its own rate, or measure again with less level.",
         "Import refusé\u00a0: chaque échantillon de la réponse impulsionnelle est répété 2 fois, comme le laisse une "
         "fréquence d'échantillonnage relevée sans interpolation (un bloqueur d'ordre zéro), ou elle est écrêtée à "
         "chaque crête (2 échantillons de suite à pleine échelle dès 0,0 ms), comme le laisse un son pur de 4 "
         "échantillons par période tenu à son pic\u00a0: aucun échantillon ne dit lequel. Importez la réponse à sa "
         "fréquence d'origine, ou mesurez de nouveau avec moins de niveau."},
        {SilentResponse{}, "Import refused: the impulse response is silent (every sample is zero).",
         "Import refusé\u00a0: la réponse impulsionnelle est muette (tous ses échantillons sont nuls)."},
    };
    for (const Case& c : cases) {
        set_language(Language::English);
        EXPECT_EQ(check_ir_content(c.refusal), c.english);
        set_language(Language::French);
        EXPECT_EQ(check_ir_content(c.refusal), c.french);
    }
    EXPECT_EQ(first_channel_notice(4), "Le fichier contient 4 canaux\u00a0: Korvel lit le premier (gauche).");
    set_language(Language::English);
    EXPECT_EQ(first_channel_notice(4), "The file holds 4 channels: Korvel reads the first (left) one.");
}

/// What a bad file is, and what every import says of it.
struct BadFile {
    std::string name;
    dsp::Signal left;
    std::uint16_t bits = 32;
    std::optional<dsp::Signal> right; ///< A second channel.
    const char* refusal = nullptr;    ///< How the refusal begins; none for a file that is taken.
};

std::vector<BadFile> bad_files() {
    std::vector<BadFile> files;
    const char* clipped_text = "Import refused: the impulse response is clipped (";
    for (const std::ptrdiff_t count : {2, 3, 6}) {
        files.push_back({sformat("float-1-{}", count), clipped(fast_arrival(), count, 1.0), 32, {}, clipped_text});
        files.push_back({sformat("float-half-{}", count), clipped(fast_arrival(), count, 0.5), 32, {}, clipped_text});
        files.push_back({sformat("int16-{}", count), clipped(fast_arrival(), count, 1.0), 16, {}, clipped_text});
        // Clipped 6 dB under full scale, as one clipped at full scale and scaled after it is: on one code.
        files.push_back({sformat("int16-6dB-{}", count), clipped(fast_arrival(), count, 0.5), 16, {}, clipped_text});
    }
    files.push_back({"stereo-right", dsp::Signal(24000), 32, at_level(fast_arrival(), 0.5, 0),
                     "Import refused: the first channel of this 2-channel file, the one Korvel reads, is silent"});
    files.push_back({"silent", dsp::Signal(24000), 32, {}, "Import refused: the impulse response is silent"});
    files.push_back({"unclipped-float", at_level(fast_arrival(0.5), 0.5, 0), 32});
    files.push_back({"unclipped-int16", fast_arrival(0.3), 16});
    files.push_back({"symmetric-int16", half_sample_pulse(), 16});
    return files;
}

std::filesystem::path write_file(const std::filesystem::path& folder, const BadFile& file) {
    const std::filesystem::path path = folder / (file.name + ".wav");
    dsp::Signal interleaved = file.left;
    if (file.right) {
        interleaved.clear();
        for (std::size_t n = 0; n < file.left.size(); ++n)
            interleaved.insert(interleaved.end(), {file.left[n], (*file.right)[n]});
    }
    const io::WavFormat format{
        .sample_rate = 48000, .channels = static_cast<std::uint16_t>(file.right ? 2 : 1), .bits = file.bits};
    EXPECT_TRUE(io::write_wav_file(path, interleaved, format)) << file.name;
    return path;
}

/// A driver's impulse-response window with what it reads and changes, on the commit rig.
struct IrWindowRig {
    /// The window's import of one file into the first driver, read to its end; the texts of the toasts then.
    std::vector<std::string> import(const std::filesystem::path& path) {
        open_driver_ir_window(parts.context(), 0);
        import_ir_files(IrWindow(parts.context(), 0), std::span(&path, 1));
        finish_reading(parts.reading, rig.frames, rig.toasts);
        return rig.toast_texts();
    }

    CommitRig rig;
    IrWindowParts parts{rig};
    const TemporaryFolder folder;
};

/// Every way a WAV file becomes a response or a capture judges its samples alike: the driver IR window's import, the
/// reading and check that the assistant's import runs, and the near-field element import of the splicing wizard and
/// of the assistant.
TEST(ImportRefusals, EveryImportOfAWavFileRefusesTheSameFiles) {
    const ScopeExit english([] { set_language(Language::English); });
    set_language(Language::English);
    for (const BadFile& file : bad_files()) {
        IrWindowRig window;
        const std::filesystem::path path = write_file(window.folder.path(), file);
        const std::vector<std::string> toasts = window.import(path);
        const bool window_took = has_ir(window.rig.project.speakers.front());

        const PhraseResult<ImportedIr> read = apply_imported_ir(path, file.name, {});
        ASSERT_TRUE(read) << file.name;
        const auto checked = check_imported_measurement(project::Driver{}, {0, 0}, *read);

        project::Driver driver = project::new_driver(0);
        project::SpliceProject& splice = start_nearfield_splice(driver);
        const std::uint32_t cone = add_splice_element(splice, project::NearFieldElementKind::Driver);
        const auto element = import_element_capture(splice, cone, path, driver);

        if (!file.refusal) {
            EXPECT_TRUE(window_took) << file.name << ": " << testing::PrintToString(toasts);
            EXPECT_TRUE(checked) << file.name << ": " << check_ir_content(checked.error());
            EXPECT_TRUE(element) << file.name;
            continue;
        }
        EXPECT_FALSE(window_took) << file.name;
        EXPECT_THAT(toasts, testing::Contains(StartsWith(file.name + ": " + file.refusal)))
            << file.name << ": the window's refusal names the file";
        ASSERT_FALSE(checked) << file.name;
        EXPECT_THAT(check_ir_content(checked.error()), StartsWith(file.refusal)) << file.name;
        ASSERT_FALSE(element) << file.name;
        const auto* refused = std::get_if<RefusedFile>(&element.error());
        ASSERT_TRUE(refused) << file.name;
        EXPECT_EQ(check_ir_content(refused->refusal), check_ir_content(checked.error())) << file.name;
    }
}

/// A file of several channels is read from its first, and each import says so.
TEST(ImportRefusals, EveryImportOfAStereoFileSaysWhichChannelItReads) {
    const ScopeExit english([] { set_language(Language::English); });
    set_language(Language::English);
    IrWindowRig window;
    const std::filesystem::path path = write_file(
        window.folder.path(), {"stereo-left", at_level(fast_arrival(), 0.5, 0), 32, dsp::Signal(24000), nullptr});
    EXPECT_THAT(window.import(path),
                testing::Contains("The file holds 2 channels: Korvel reads the first (left) one."));

    project::Driver driver = project::new_driver(0);
    project::SpliceProject& splice = start_nearfield_splice(driver);
    const auto element =
        import_element_capture(splice, add_splice_element(splice, project::NearFieldElementKind::Driver), path, driver);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->channels, 2);
}

} // namespace
} // namespace korvel::app
