// Judges generated files for clipping and prints how many of each kind are judged right: "clipping_survey [--seed N]
// [--neighbours | --dithered] [-v [TEXT]] [-h]", the responses' noise drawn from seeds N and N + 1 (0 unless told),
// TEXT a part of the names of the only files to judge; with -h, the clipped files that do not show it are named too.
//
// Slow responses (second- and fourth-order low-passes of 40 to 200 Hz), fast ones (2 to 8 kHz), tones of 20 Hz to
// 12 kHz and those tones as a generator computing in 25 bits writes them, at 44.1 to 192 kHz, in 16 and 24 bits and
// as floats, peaks of -0.1 to -12 dBFS, over offsets of up to 2 %, driven 0 to 6 dB past their peak and held there;
// and slow responses at 24 and 48 kHz whose rate was raised 2 to 8 times by repeating each sample, over the same
// offsets, driven 0 to 2 dB past. With --neighbours, the slow responses' neighbours instead: low-passes of orders 1
// to 8 at 44.1 to 192 kHz, 88.2 and 176.4 kHz among them, in 16 and 24 bits, rounded plainly and with triangular
// dither of two codes' width, as a converter leaves them, and as floats with a 24-bit converter's dither. With
// --dithered, what those leave out, with the same dither: fast responses of orders 1 to 8 at the same rates, and the
// tones, in 16 and 24 bits and as floats. A file is unclipped where holding it moved no sample, and clipped where the
// file shows it (`fixtures::clip_evidence`: a run moved further than rounding, the waveform's own cubic and the noise
// that the survey put on it allow, a room's diffuse decay and a converter's dither, none on a tone; a held rate's on
// the samples it holds); a clipped file that does not show it is counted apart and judged right whatever its verdict.
// Clipped files are counted by the most samples in a row that holding them moved. A file refused as held is counted as
// refused as clipped where the refusal says it is clipped too; a held rate is judged right where it is refused as held,
// and as clipped where it is. With -v, every file judged wrong is named, with its figures.

#include "app/measurements/import_checks.h"
#include "app/measurements/tests/support/clip_evidence.h"
#include "app/measurements/tests/support/measurement_files.h"
#include "base/format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace korvel;
using namespace korvel::app;

namespace {

enum class Truth { Unclipped, Hidden, Clipped };

struct Tally {
    std::size_t files = 0, refused = 0, refused_as_clipped = 0;
};

/// The converter whose dither a dithered float file carries.
constexpr int float_dither_bits = 24;

struct Survey {
    bool verbose = false;
    bool only_hidden = false; ///< With `verbose`, the clipped files that do not show it are named too.
    std::string only;         ///< Where not empty, only the files whose row or description hold it are judged.
    int first_seed = 0;
    std::size_t dithered_files = 0;
    std::map<std::string, Tally> rows;

    /// Judges `samples`, the file that holding `driven` at `level` and writing it with `bits` leaves, `noise` the part
    /// of `driven` that noise made (none where empty); a held rate's clipping is judged on the samples it holds, one
    /// in `repeats`.
    /// With `dither`, the converter adds triangular dither of two codes' width after the clip, to the clipped file and
    /// to the unclipped one it is judged against alike; a float file carries a 24-bit converter's, unrounded.
    void judge(const std::string& family, const std::string& what, dsp::Signal driven, dsp::Signal noise, double level,
               int bits, double rate, std::size_t repeats = 1, bool dither = false) {
        const bool held_rate = repeats > 1;
        dsp::Signal cut = driven;
        std::size_t run = 0, longest_run = 0;
        for (double& sample : cut) {
            const double kept = std::clamp(sample, -level, level);
            run = kept == sample ? 0 : run + 1;
            longest_run = std::max(longest_run, run);
            sample = kept;
        }
        noise.resize(driven.size());
        if (dither) {
            const dsp::Signal undithered = driven;
            fixtures::dither_alike(driven, cut, bits != 0 ? bits : float_dither_bits,
                                   static_cast<unsigned>(++dithered_files));
            for (std::size_t i = 0; i < driven.size(); ++i)
                noise[i] += driven[i] - undithered[i];
        }
        dsp::Signal held_driven, held_cut, held_noise;
        for (std::size_t i = 0; i < driven.size(); i += repeats) {
            held_driven.push_back(driven[i]);
            held_cut.push_back(cut[i]);
            held_noise.push_back(noise[i]);
        }
        const fixtures::ClipEvidence evidence = fixtures::clip_evidence(held_driven, held_cut, bits, held_noise);
        const Truth truth = !evidence.moved ? Truth::Unclipped : evidence.shown ? Truth::Clipped : Truth::Hidden;
        longest_run /= repeats;
        const std::string held_on = longest_run == 1 ? "1 sample" : longest_run == 2 ? "2 samples" : "3 or more";
        const std::string row = family + (truth == Truth::Clipped  ? ", clipped, held on " + held_on
                                          : truth == Truth::Hidden ? ", clipped, not in the file, on " + held_on
                                                                   : ", unclipped");
        if (!only.empty() && (row + "; " + what).find(only) == std::string::npos)
            return;
        const dsp::Signal file = fixtures::written(std::move(cut), bits);
        ImportedIr ir{ImportKind::Wav, file, static_cast<std::size_t>(rate)};
        const std::optional<ImportRefusal> verdict = check_file_samples(ir);
        const auto* held = verdict ? std::get_if<HeldSamples>(&*verdict) : nullptr;
        const bool as_clipped =
            verdict && (std::holds_alternative<ClippedResponse>(*verdict) || (held && held->clipped));
        Tally& tally = rows[row];
        ++tally.files;
        tally.refused += verdict.has_value();
        tally.refused_as_clipped += as_clipped;
        // A held rate is right refused as held, and as clipped where it is; any other file right refused as clipped
        // where it is, as held too where it is sample for sample a hold.
        const bool right =
            truth == Truth::Hidden || (held_rate ? held && (truth == Truth::Clipped) == as_clipped
                                                 : (truth == Truth::Clipped) == as_clipped && (as_clipped || !verdict));
        if (verbose && (!right || (truth == Truth::Hidden && only_hidden)))
            std::printf(
                "%s: %s; %s (a run of %zu moved %.1f steps, %.1f allowed, third difference %.1f, wiggle %.1f): %s\n",
                right ? "hidden" : "wrong", row.c_str(), what.c_str(), evidence.run, evidence.moved_steps,
                evidence.allowed_steps, evidence.third_steps, evidence.wiggle_steps,
                verdict ? check_ir_content(*verdict).c_str() : "taken");
    }
};

constexpr double rates[] = {44100.0, 48000.0, 96000.0, 192000.0};
constexpr int formats[] = {16, 24, 0};
constexpr double peaks_db[] = {-0.1, -1.0, -2.8, -6.0, -12.0};
constexpr double offsets[] = {0.0, 0.01, -0.02};
constexpr double drives_db[] = {0.0, 0.02, 0.1, 0.5, 2.0, 6.0};

/// `response`, whose largest magnitude is 1, over `offset` of it, at `peak_db` driven `past_db` past it.
dsp::Signal driven(const dsp::Signal& response, double level, double offset, double past_db) {
    dsp::Signal out = response;
    const double gain = level * std::pow(10.0, past_db / 20.0);
    for (double& sample : out)
        sample = gain * (sample * (1.0 - std::abs(offset)) + offset);
    return out;
}

/// The part `noise` of a response, driven as `driven` drives it.
dsp::Signal driven_noise(const dsp::Signal& noise, double level, double offset, double past_db) {
    dsp::Signal out = noise;
    const double gain = level * std::pow(10.0, past_db / 20.0) * (1.0 - std::abs(offset));
    for (double& sample : out)
        sample *= gain;
    return out;
}

/// Judges `response`, named `name`, at every peak, offset and drive, written with `bits` at `rate`, with `dither` or
/// without.
/// 0.2 s of a sine at `hz`, starting at `start_turn` of its cycle.
dsp::Signal tone_of(double hz, double rate, double start_turn) {
    const double phase = 2.0 * std::numbers::pi * start_turn;
    dsp::Signal tone(static_cast<std::size_t>(0.2 * rate));
    for (std::size_t n = 0; n < tone.size(); ++n)
        tone[n] = std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate + phase);
    return tone;
}

void at_every_level(Survey& survey, const std::string& family, const std::string& name, const dsp::Signal& response,
                    const dsp::Signal& noise, int bits, double rate, bool dither = false) {
    for (const double peak_db : peaks_db)
        for (const double offset : offsets)
            for (const double past_db : drives_db) {
                const double level = std::pow(10.0, peak_db / 20.0);
                survey.judge(
                    family,
                    sformat("{}, {} dBFS, offset {}, {} dB past, at {} Hz", name, peak_db, offset, past_db, rate),
                    driven(response, level, offset, past_db), driven_noise(noise, level, offset, past_db), level, bits,
                    rate, 1, dither);
            }
}

void responses(Survey& survey, const std::string& family, std::initializer_list<double> corners, int seeds) {
    for (const double rate : rates)
        for (const double corner_hz : corners)
            for (const int order : {2, 4})
                for (int seed = survey.first_seed; seed < survey.first_seed + seeds; ++seed) {
                    const dsp::Signal response =
                        fixtures::slow_room(rate, corner_hz, order, static_cast<unsigned>(seed));
                    const dsp::Signal noise =
                        fixtures::slow_room_noise(rate, corner_hz, order, static_cast<unsigned>(seed));
                    for (const int bits : formats)
                        at_every_level(survey, family,
                                       sformat("{} Hz order {} seed {}, {} bits", corner_hz, order, seed, bits),
                                       response, noise, bits, rate);
                }
}

/// How a family's files of `bits` are named: plain or dithered, a float file's dither apart.
std::string dither_name(bool dither, int bits) {
    return !dither ? "plain" : bits == 0 ? "dithered floats" : "dithered";
}

/// The slow responses' neighbours: orders 1 to 8 at six rates, in 16 and 24 bits, with and without dither, but for
/// the plain orders 2 and 4 at the rates that `responses` meets, and as floats with dither.
void neighbours(Survey& survey) {
    for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
        for (const double corner_hz : {40.0, 60.0, 80.0, 120.0, 200.0})
            for (int order = 1; order <= 8; ++order)
                for (int seed = survey.first_seed; seed < survey.first_seed + 2; ++seed) {
                    const dsp::Signal response =
                        fixtures::slow_room(rate, corner_hz, order, static_cast<unsigned>(seed));
                    const dsp::Signal noise =
                        fixtures::slow_room_noise(rate, corner_hz, order, static_cast<unsigned>(seed));
                    for (const bool dither : {false, true}) {
                        if (!dither && (order == 2 || order == 4) && std::ranges::find(rates, rate) != std::end(rates))
                            continue;
                        for (const int bits : dither ? std::vector{16, 24, 0} : std::vector{16, 24})
                            at_every_level(survey,
                                           sformat("slow neighbours, order {}, {}", order, dither_name(dither, bits)),
                                           sformat("{} Hz order {} seed {}, {} bits{}", corner_hz, order, seed, bits,
                                                   dither ? " dithered" : ""),
                                           response, noise, bits, rate, dither);
                    }
                }
}

void tones(Survey& survey, bool generator_steps) {
    std::mt19937 random(77);
    std::uniform_real_distribution<double> turn(0.0, 1.0);
    const std::string family = generator_steps ? "tones in 25-bit steps" : "tones";
    for (const double rate : rates)
        for (const double hz : {20.0, 100.0, 1000.0, 1500.0, 3000.0, 6000.0, 12000.0})
            for (const int bits :
                 generator_steps ? std::vector{0} : std::vector<int>(std::begin(formats), std::end(formats)))
                for (const double peak_db : peaks_db)
                    for (const double offset : offsets)
                        for (const double past_db : drives_db) {
                            const dsp::Signal tone = tone_of(hz, rate, turn(random));
                            const double level = std::pow(10.0, peak_db / 20.0);
                            dsp::Signal samples = driven(tone, level, offset, past_db);
                            if (generator_steps)
                                for (double& sample : samples)
                                    sample = std::ldexp(std::round(std::ldexp(sample, 24)), -24);
                            survey.judge(family,
                                         sformat("{} Hz, {} bits, {} dBFS, offset {}, {} dB past, at {} Hz", hz, bits,
                                                 peak_db, offset, past_db, rate),
                                         samples, {}, level, bits, rate);
                        }
}

/// What the slow responses' neighbours leave out, dithered as they are: fast responses of orders 1 to 8 at six rates,
/// and tones at four, in 16 and 24 bits and as floats.
void dithered(Survey& survey) {
    for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
        for (const double corner_hz : {2000.0, 4000.0, 8000.0})
            for (const int order : {1, 2, 4, 8})
                for (int seed = survey.first_seed; seed < survey.first_seed + 2; ++seed) {
                    const dsp::Signal response =
                        fixtures::slow_room(rate, corner_hz, order, static_cast<unsigned>(seed));
                    const dsp::Signal noise =
                        fixtures::slow_room_noise(rate, corner_hz, order, static_cast<unsigned>(seed));
                    for (const int bits : {16, 24, 0})
                        at_every_level(
                            survey, sformat("fast responses, order {}, {}", order, dither_name(true, bits)),
                            sformat("{} Hz order {} seed {}, {} bits dithered", corner_hz, order, seed, bits), response,
                            noise, bits, rate, true);
                }
    std::mt19937 random(77 + static_cast<unsigned>(survey.first_seed));
    std::uniform_real_distribution<double> turn(0.0, 1.0);
    for (const double rate : rates)
        for (const double hz : {20.0, 100.0, 1000.0, 1500.0, 3000.0, 6000.0, 12000.0})
            for (const int bits : {16, 24, 0})
                for (const double peak_db : peaks_db)
                    for (const double offset : offsets)
                        for (const double past_db : drives_db) {
                            const dsp::Signal tone = tone_of(hz, rate, turn(random));
                            const double level = std::pow(10.0, peak_db / 20.0);
                            survey.judge(sformat("tones, {}", dither_name(true, bits)),
                                         sformat("{} Hz, {} bits dithered, {} dBFS, offset {}, {} dB past, at {} Hz",
                                                 hz, bits, peak_db, offset, past_db, rate),
                                         driven(tone, level, offset, past_db), {}, level, bits, rate, 1, true);
                        }
}

void held_rates(Survey& survey) {
    for (const double rate : {24000.0, 48000.0})
        for (std::size_t repeats = 2; repeats <= 8; ++repeats) {
            if (rate * static_cast<double>(repeats) > 192000.0)
                continue;
            for (const double corner_hz : {40.0, 80.0, 200.0})
                for (const int order : {2, 4}) {
                    const dsp::Signal response = fixtures::slow_room(rate, corner_hz, order, 1);
                    dsp::Signal held, held_noise;
                    for (const double sample : response)
                        held.insert(held.end(), repeats, sample);
                    for (const double sample : fixtures::slow_room_noise(rate, corner_hz, order, 1))
                        held_noise.insert(held_noise.end(), repeats, sample);
                    for (const int bits : formats)
                        for (const double peak_db : peaks_db)
                            for (const double offset : offsets)
                                for (const double past_db : {0.0, 0.5, 2.0}) {
                                    const double level = std::pow(10.0, peak_db / 20.0);
                                    survey.judge("held rates",
                                                 sformat("{} Hz order {} held {} times from {} Hz, {} bits, {} dBFS, "
                                                         "offset {}, {} dB past",
                                                         corner_hz, order, repeats, rate, bits, peak_db, offset,
                                                         past_db),
                                                 driven(held, level, offset, past_db),
                                                 driven_noise(held_noise, level, offset, past_db), level, bits,
                                                 rate * static_cast<double>(repeats), repeats);
                                }
                }
        }
}

} // namespace

int main(int argc, char** argv) {
    Survey survey;
    bool only_neighbours = false, only_dithered = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--neighbours") == 0) {
            only_neighbours = true;
        } else if (std::strcmp(argv[i], "--dithered") == 0) {
            only_dithered = true;
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            survey.first_seed = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "-h") == 0) {
            survey.only_hidden = true;
        } else if (std::strcmp(argv[i], "-v") == 0) {
            survey.verbose = true;
            if (i + 1 < argc && argv[i + 1][0] != '-')
                survey.only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: clipping_survey [--seed N] [--neighbours | --dithered] [-v [TEXT]] [-h]\n");
            return 2;
        }
    }
    if (only_neighbours) {
        neighbours(survey);
    } else if (only_dithered) {
        dithered(survey);
    } else {
        responses(survey, "slow responses", {40.0, 60.0, 80.0, 120.0, 200.0}, 2);
        responses(survey, "fast responses", {2000.0, 4000.0, 8000.0}, 2);
        tones(survey, false);
        tones(survey, true);
        held_rates(survey);
    }
    std::printf("%-60s %7s %8s %18s\n", "files", "count", "refused", "refused as clipped");
    for (const auto& [row, tally] : survey.rows)
        std::printf("%-60s %7zu %8zu %18zu\n", row.c_str(), tally.files, tally.refused, tally.refused_as_clipped);
}
