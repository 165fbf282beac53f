#include "acoustics/room/decay.h"
#include "acoustics/room/reflections.h"
#include "acoustics/room/room_analysis.h"
#include "acoustics/room/room_texts.h"
#include "dsp/signal/fft.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace korvel::acoustics {
namespace {

constexpr std::uint32_t rate = 48000;
constexpr double length_s = 2.0;
const double decay_constant = 6.0 * std::numbers::ln10; // 13.8: the energy falls 60 dB in T60

/// White noise whose level falls 60 dB in `t60_s`, from 10 ms on, over a steady noise `floor_db` under its start.
Samples decaying_noise(double t60_s, double floor_db, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss;
    const double floor = std::pow(10.0, floor_db / 20.0);
    std::vector<double> ir(static_cast<std::size_t>(length_s * rate));
    const std::size_t start = rate / 100;
    for (std::size_t i = 0; i < ir.size(); ++i) {
        const double t = (static_cast<double>(i) - static_cast<double>(start)) / rate;
        const double decay = i < start ? 0.0 : std::exp(-0.5 * decay_constant * t / t60_s);
        ir[i] = decay * gauss(random) + floor * gauss(random);
    }
    return ir;
}

/// A sine at `freq_hz` whose level falls 60 dB in `t60_s`, over a steady noise `floor_db` under its start.
Samples damped_sine(double freq_hz, double t60_s, double floor_db) {
    std::mt19937 random(3);
    std::normal_distribution<double> gauss;
    const double floor = std::pow(10.0, floor_db / 20.0);
    std::vector<double> ir(static_cast<std::size_t>(length_s * rate));
    for (std::size_t i = 0; i < ir.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        ir[i] = std::exp(-0.5 * decay_constant * t / t60_s) * std::cos(2.0 * std::numbers::pi * freq_hz * t) +
                floor * gauss(random);
    }
    return ir;
}

std::vector<RoomPosition> positions_of(const std::vector<Samples>& irs) {
    std::vector<RoomPosition> positions;
    for (std::size_t i = 0; i < irs.size(); ++i)
        positions.push_back({"Seat " + std::to_string(i + 1), irs[i], i, rate});
    return positions;
}

const BandSummary& summary(const RoomAnalysis& analysis, double centre_hz) {
    const auto found = std::ranges::find(analysis.bands, centre_hz, &BandSummary::centre_hz);
    EXPECT_NE(found, analysis.bands.end()) << centre_hz;
    return *found;
}

// One noise decay scatters by about 0.88 T sqrt(1.19 / (B T)) (Davy): the mean of eight positions comes within 3 %
// from 250 Hz. Below it a band holds too few independent samples for that, and damped sines take its place.
TEST(RoomDecay, NoiseDecaysGiveTheirT60) {
    for (const double t60 : {0.4, 1.2}) {
        std::vector<Samples> irs;
        for (unsigned seed = 1; seed <= 8; ++seed)
            irs.push_back(decaying_noise(t60, -50.0, seed));
        const RoomAnalysis analysis = compute_room_analysis(positions_of(irs));
        for (const double centre : {250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0}) {
            const BandSummary& band = summary(analysis, centre);
            ASSERT_TRUE(band.metric(DecayMetric::T20) && band.metric(DecayMetric::T30)) << centre;
            EXPECT_EQ(band.metric(DecayMetric::T20)->count, 8u);
            EXPECT_NEAR(band.metric(DecayMetric::T20)->time_s / t60, 1.0, 0.03) << t60 << " s at " << centre;
            // At 250 Hz the 0.4 s decay's T30 is known to 5 % in some positions only, and their mean scatters more.
            EXPECT_NEAR(band.metric(DecayMetric::T30)->time_s / t60, 1.0, centre < 500.0 ? 0.035 : 0.03)
                << t60 << " s at " << centre;
            if (centre >= 500.0) { // EDT reads the first 10 dB alone, and scatters more
                EXPECT_NEAR(band.metric(DecayMetric::Edt)->time_s / t60, 1.0, 0.05) << t60 << " s at " << centre;
            }
        }
    }
}

/// EDT of a one-sample direct sound of energy `direct` at 0 and a diffuse decay of energy 1 from `gap_s` on, by ISO
/// 3382-1: the Schroeder curve stands at 10 lg(1 / (1 + direct)) until the gap ends and falls 60 dB in `t60_s` from
/// there; the line fitted to it down to -10 dB, as over a continuous time.
double edt_with_a_gap_s(double direct, double gap_s, double t60_s) {
    const double start_db = -10.0 * std::log10(1.0 + direct);
    const double end = gap_s + (10.0 + start_db) * t60_s / 60.0;
    // The curve is start_db - (60 / t60) max(0, t - gap): only the falling part covaries with t.
    const double mean_fall = (end - gap_s) * (end - gap_s) / (2.0 * end);
    const double mean_t_fall =
        ((end * end * end - gap_s * gap_s * gap_s) / 3.0 - gap_s * (end * end - gap_s * gap_s) / 2.0) / end;
    const double slope = -60.0 / t60_s * (mean_t_fall - end / 2.0 * mean_fall) / (end * end / 12.0);
    return -60.0 / slope;
}

TEST(RoomDecay, EdtCountsEachBandsDirectSound) {
    // A direct sound as strong as the diffuse decay, which begins 20 ms after it: 0.597 s, where the decay alone
    // reads 0.554 s.
    constexpr double t60 = 0.5, gap = 0.02;
    EXPECT_NEAR(edt_with_a_gap_s(1.0, gap, t60), 0.597, 0.001);
    EXPECT_NEAR(edt_with_a_gap_s(0.0, gap, t60), 0.554, 0.001);
    std::vector<Samples> irs;
    // One draw's EDT scatters by up to 8 % on the first 7 dB of its decay (at 1 kHz): the mean of 32 by 1.5 %.
    for (unsigned seed = 1; seed <= 32; ++seed) {
        std::mt19937 random(seed);
        std::normal_distribution<double> gauss;
        std::vector<double> ir(static_cast<std::size_t>(length_s * rate));
        const std::size_t onset = rate / 100, start = onset + static_cast<std::size_t>(gap * rate);
        double energy = 0.0;
        for (std::size_t i = start; i < ir.size(); ++i) {
            ir[i] = gauss(random) * std::exp(-0.5 * decay_constant * static_cast<double>(i - start) / rate / t60);
            energy += ir[i] * ir[i];
        }
        for (double& sample : ir)
            sample /= std::sqrt(energy);
        ir[onset] = 1.0;
        irs.push_back(ir);
    }
    const RoomAnalysis analysis = compute_room_analysis(positions_of(irs));
    for (const double centre : {1000.0, 2000.0, 4000.0, 8000.0}) {
        const std::optional<MeanDecay> edt = summary(analysis, centre).metric(DecayMetric::Edt);
        ASSERT_TRUE(edt) << centre;
        EXPECT_NEAR(edt->time_s / edt_with_a_gap_s(1.0, gap, t60), 1.0, 0.025) << centre;
    }
}

TEST(RoomDecay, ShortLowDecayIsNotLengthenedByItsBandFilter) {
    const RoomAnalysis analysis = compute_room_analysis(positions_of({damped_sine(62.5, 0.15, -50.0)}));
    const BandResult* band = analysis.positions[0].band(63.0);
    ASSERT_NE(band, nullptr);
    for (const DecayMetric metric : decay_metrics) {
        EXPECT_EQ(band->metric(metric).status, DecayStatus::Valid);
        EXPECT_NEAR(band->metric(metric).time_s / 0.15, 1.0, metric == DecayMetric::Edt ? 0.05 : 0.03);
    }
    // The same decay is too short for the 16 Hz band: B T = 11 Hz x 0.15 s is under 4, and a decay that short spreads
    // wider than the band: most of what follows the direct sound lies outside it, and no time is read.
    const RoomAnalysis low = compute_room_analysis(positions_of({damped_sine(15.625, 0.15, -50.0)}));
    EXPECT_EQ(low.positions[0].band(16.0)->metric(DecayMetric::T20).status, DecayStatus::OutsideBand);
}

TEST(RoomDecay, HighNoiseRefusesT30AndTheT20sItCannotKnow) {
    // 35 to 40 dB over the noise, T20's fit ends 10 to 15 dB over it: each position's T20 is read where the noise
    // leaves it known to 5 %, within the 4 % that the decay's own scatter adds, or refused for a range it names.
    std::vector<Samples> irs;
    for (unsigned seed = 1; seed <= 8; ++seed)
        irs.push_back(decaying_noise(0.4, -30.0, seed));
    const RoomAnalysis analysis = compute_room_analysis(positions_of(irs));
    for (const double centre : {500.0, 1000.0, 2000.0}) {
        for (const PositionAnalysis& position : analysis.positions) {
            const DecayTime& t30 = position.band(centre)->metric(DecayMetric::T30);
            EXPECT_EQ(t30.status, DecayStatus::TooLittleRange);
            EXPECT_LT(t30.margin_db, 45.0);
            EXPECT_EQ(t30.needed_db, 45.0);
            const DecayTime& t20 = position.band(centre)->metric(DecayMetric::T20);
            if (t20.status == DecayStatus::Valid) {
                EXPECT_NEAR(t20.time_s / 0.4, 1.0, 0.09) << centre;
            } else {
                EXPECT_EQ(t20.status, DecayStatus::TooLittleRange) << centre;
                EXPECT_GT(t20.needed_db, std::max(35.0, t20.shown_margin_db())) << centre;
            }
        }
    }
}

/// What each draw of a decay over a white noise reads: what its curve holds from sample `from` on, the energy before
/// the crossing less the noise and what the crossing adds back past it, over the decay's own `own`; and the noise read
/// over the noise's own `noise`. Each draw's samples are `sample(i, normal)`, `normal` giving the draw's next standard
/// normal value.
struct DrawnReadings {
    std::vector<double> curves;
    std::vector<double> noises;
};

DrawnReadings read_draws(int draws, std::size_t length, std::size_t from, double own, double noise,
                         const std::function<double(double, const std::function<double()>&)>& sample) {
    constexpr double fs = 16000.0;
    DrawnReadings read;
    for (int draw = 0; draw < draws; ++draw) {
        std::mt19937 random(static_cast<unsigned>(draw + 1));
        std::normal_distribution<double> gauss;
        const std::function<double()> normal = [&] { return gauss(random); };
        std::vector<double> energy(length);
        for (std::size_t i = 0; i < length; ++i) {
            const double value = sample(static_cast<double>(i), normal);
            energy[i] = value * value;
        }
        const NoiseCrossing crossing = lundeby_crossing(energy, fs, fs / 2.0);
        if (!crossing.noise_reached || crossing.crossing <= from) {
            ADD_FAILURE() << "draw " << draw << ": the noise is not reached past sample " << from;
            continue;
        }
        double curve = crossing.tail_level / (-crossing.late_decay_db_s * std::numbers::ln10 / 10.0 / fs);
        for (std::size_t i = from; i < crossing.crossing; ++i)
            curve += energy[i] - crossing.noise_energy;
        read.curves.push_back(curve / own);
        read.noises.push_back(crossing.noise_energy / noise);
    }
    return read;
}

/// The mean of the draws' readings, and its standard error.
std::pair<double, double> mean_and_error(const std::vector<double>& read) {
    const auto count = static_cast<double>(read.size());
    const double mean = std::accumulate(read.begin(), read.end(), 0.0) / count;
    double square = 0.0;
    for (const double r : read)
        square += (r - mean) * (r - mean);
    return {mean, std::sqrt(square / (count - 1.0) / count)};
}

TEST(RoomDecay, TheDecayUnderItsNoiseIsReadWithoutBias) {
    // The squared samples of an exponential decay over a white noise, many draws of each: what the curve holds from
    // where the decay stands 10 dB over its noise, the decay less the noise read up to the crossing and what is added
    // back beyond it, is on average the decay's own, to within three standard errors of the draws' mean. Read through
    // the noise, the late slope falls too slowly and the noise holds the decay's own last energy: the curve stood 2 to
    // 7 % high there.
    constexpr double fs = 16000.0;
    for (const double t60_s : {0.3, 1.0, 2.5})
        for (const double margin_db : {40.0, 50.0, 60.0}) {
            const double noise = std::pow(10.0, -margin_db / 10.0);
            const double per_sample = decay_constant / t60_s / fs; // the decay's energy falls by e^-k a sample
            const auto length = static_cast<std::size_t>((margin_db + 25.0) / 60.0 * t60_s * fs * 1.25);
            const auto from = static_cast<std::size_t>(std::log(0.1 / noise) / per_sample);
            const double own = std::exp(-per_sample * static_cast<double>(from)) / -std::expm1(-per_sample);
            const DrawnReadings read =
                read_draws(24, length, from, own, noise, [&](double i, const std::function<double()>& normal) {
                    const double decay = std::exp(-0.5 * per_sample * i) * normal();
                    return decay + std::sqrt(noise) * normal();
                });
            const auto [curve, curve_error] = mean_and_error(read.curves);
            EXPECT_NEAR(curve, 1.0, 3.0 * curve_error) << t60_s << " s, " << margin_db << " dB";
        }
}

TEST(RoomDecay, ADecayThatSlowsDownUnderItsNoiseIsReadWithoutBias) {
    // A room's decay slows down as its fastest paths die out, on past where it meets its noise: a decay of `t60_s`
    // with one twice as slow `late_db` under it, over a white noise. Over 24 draws, the noise read and what the curve
    // holds from where the decay stands 10 dB over its noise are on average the noise's and the decay's own, to within
    // three standard errors of the draws' mean. With the late line's guess at what it holds past the crossing taken
    // out of the noise, the noise read 2.6 to 4.6 % high and the curve stood 2.5 to 4.4 % low.
    constexpr double fs = 16000.0;
    for (const double t60_s : {0.5, 1.5})
        for (const auto& [late_db, margin_db] :
             {std::pair(-15.0, 45.0), std::pair(-20.0, 55.0), std::pair(-25.0, 60.0)}) {
            const double noise = std::pow(10.0, -margin_db / 10.0), share = std::pow(10.0, late_db / 10.0);
            const double k1 = decay_constant / t60_s / fs, k2 = k1 / 2.0; // of the energy, a sample
            const auto decay_at = [&](double i) { return std::exp(-k1 * i) + share * std::exp(-k2 * i); };
            const auto length = static_cast<std::size_t>(std::log(share / noise) / k2 * 1.6);
            auto from = std::size_t{0};
            while (decay_at(static_cast<double>(from)) > 10.0 * noise)
                ++from;
            const double own = std::exp(-k1 * static_cast<double>(from)) / -std::expm1(-k1) +
                               share * std::exp(-k2 * static_cast<double>(from)) / -std::expm1(-k2);
            const DrawnReadings read =
                read_draws(24, length, from, own, noise, [&](double i, const std::function<double()>& normal) {
                    const double fast = std::exp(-0.5 * k1 * i) * normal();
                    const double slow = std::sqrt(share) * std::exp(-0.5 * k2 * i) * normal();
                    return fast + slow + std::sqrt(noise) * normal();
                });
            const std::string label = std::to_string(t60_s) + " s, " + std::to_string(late_db) + " dB under, " +
                                      std::to_string(margin_db) + " dB over its noise";
            const auto [curve, curve_error] = mean_and_error(read.curves);
            EXPECT_NEAR(curve, 1.0, 3.0 * curve_error) << "curve, " << label;
            const auto [noise_read, noise_error] = mean_and_error(read.noises);
            EXPECT_NEAR(noise_read, 1.0, 3.0 * noise_error) << "noise, " << label;
        }
}

TEST(RoomDecay, AResponseThatEndsInItsDecayIsRefusedForItsLength) {
    // 0.3 s of a 0.8 s decay falls 22 dB and holds no noise: the noise is not what is missing. A decay cut short
    // needs its curve to fall 2 dB past the end of each fit before the cut, where its curve is the late slope's guess.
    const Samples whole = decaying_noise(0.8, -200.0, 4);
    const Samples cut(std::vector<double>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(0.3 * rate)));
    const RoomAnalysis analysis = compute_room_analysis(positions_of({cut}));
    for (const double centre : {500.0, 1000.0, 2000.0}) {
        const BandResult* band = analysis.positions[0].band(centre);
        ASSERT_NE(band, nullptr) << centre;
        for (const auto& [metric, reached_db] :
             {std::pair(DecayMetric::T20, -27.0), std::pair(DecayMetric::T30, -37.0)}) {
            EXPECT_EQ(band->metric(metric).status, DecayStatus::ResponseEnds) << centre;
            EXPECT_EQ(band->metric(metric).reached_db, reached_db);
        }
    }
}

/// A room's decay over a rumble (white noise through a one-pole low-pass at 20 Hz) `rumble_db` under its start and a
/// white floor `floor_db` under it, both loud to the file's last sample.
Samples decay_over_a_rumble(double t60_s, double rumble_db, double floor_db, unsigned seed) {
    const Samples decay = decaying_noise(t60_s, floor_db, seed);
    std::vector<double> ir(decay.begin(), decay.end());
    std::mt19937 random(seed + 100);
    std::normal_distribution<double> gauss;
    const double pole = std::exp(-2.0 * std::numbers::pi * 20.0 / rate);
    std::vector<double> rumble(ir.size());
    double state = 0.0, power = 0.0;
    for (double& value : rumble) {
        state = pole * state + (1.0 - pole) * gauss(random);
        value = state;
        power += state * state / static_cast<double>(rumble.size());
    }
    const double scale = std::pow(10.0, rumble_db / 20.0) / std::sqrt(power);
    for (std::size_t i = 0; i < ir.size(); ++i)
        ir[i] += scale * rumble[i];
    return ir;
}

TEST(RoomDecay, AFileWhoseNoiseRunsToItsEndIsCutInNoBand) {
    // A cut has no noise after it. Where the file holds a noise loud to its end, no band ends in its decay, however
    // narrow (16 Hz holds too few of its noise's intervals to tell it by itself): each band without a time names the
    // noise, and where its decay meets that noise before a fit's end, says so, not that the response ends.
    for (const double t60_s : {0.4, 0.8})
        for (const double rumble_db : {-30.0, -20.0, -10.0})
            for (const unsigned seed : {1U, 2U}) {
                const RoomAnalysis analysis =
                    compute_room_analysis(positions_of({decay_over_a_rumble(t60_s, rumble_db, -60.0, seed)}));
                const std::string label = std::to_string(t60_s) + " s, rumble " + std::to_string(rumble_db) + " dB";
                for (const BandResult& band : analysis.positions[0].bands) {
                    EXPECT_FALSE(band.ends_in_decay) << label << ", " << band.centre_hz << " Hz";
                    for (const DecayTime& time : band.decay)
                        EXPECT_THAT(time.status, testing::AnyOf(DecayStatus::Valid, DecayStatus::Lengthened,
                                                                DecayStatus::TooLittleRange, DecayStatus::MeetsNoise,
                                                                DecayStatus::OutsideBand))
                            << label << ", " << band.centre_hz << " Hz: " << decay_time_reason(time).en;
                }
            }
}

TEST(RoomDecay, ANoiseIsToldAcrossTheFilesBands) {
    // A noise is broadband: a level that one band alone holds, while bands that could hold one fall to the file's
    // end, is that band's ringing after a cut; two bands holding one, or none falling against it, still tell a noise.
    // It may be coloured too: a level held too long for the decay of the bands that fall to the end tells it alone.
    constexpr double slope = -0.005; // dB a sample
    const BandEnding told{ResponseEnding::Noise, 1.0, 4000.0, slope};
    const BandEnding held{ResponseEnding::Untold, 0.0, 0.0, 0.0, true};
    const BandEnding falls{ResponseEnding::Untold, 0.0, 0.0, 0.0, false, true};
    const BandEnding quiet{};
    const BandEnding cut{ResponseEnding::Cut, 0.0, 0.0, slope};
    const BandEnding buried{ResponseEnding::Untold, 1.0, 4000.0, 0.0, true};
    const BandEnding brief{ResponseEnding::Untold, 1.0, 300.0, 0.0, true};
    struct Case {
        std::vector<BandEnding> bands;
        ResponseEnding file;
    };
    const std::array cases{
        Case{{told, falls, quiet}, ResponseEnding::Cut},
        Case{{told, quiet}, ResponseEnding::Noise},
        Case{{told, told, falls}, ResponseEnding::Noise},
        Case{{told, held, falls}, ResponseEnding::Noise},
        Case{{told, cut, falls}, ResponseEnding::Cut},
        Case{{told, cut}, ResponseEnding::Noise},
        Case{{held, falls}, ResponseEnding::Cut},
        Case{{held, quiet}, ResponseEnding::Untold},
        Case{{held, held, falls}, ResponseEnding::Untold},
        Case{{falls, quiet}, ResponseEnding::Untold},
        // A band with no decay line that holds a level over more than a band falling to the end could leave, as one
        // that a coloured noise buries whole, tells a noise with it; one held too briefly to tell, a cut.
        Case{{buried, cut}, ResponseEnding::Noise},
        Case{{buried, cut, falls}, ResponseEnding::Noise},
        Case{{buried, falls}, ResponseEnding::Cut},
        Case{{brief, cut}, ResponseEnding::Cut},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(file_ending(cases[i].bands), cases[i].file) << "case " << i;
}

TEST(RoomDecay, AWhiteNoiseMetNearTheFilesEndIsReadAsANoise) {
    // A decay meets a white noise 60 dB under its start 1.45 to 1.55 s into a 2 s file, about 10 dB of its decay
    // before the file's last tenth: too near the end to read the noise from 10 dB past the crossing, while the level it
    // holds there is none that a cut's decay could leave. No band is cut: each reads its time over the noise, within
    // the scatter of one draw of a noise decay (4 % at 500 Hz), or names the noise where it lacks one.
    for (const double t60_s : {1.45, 1.5, 1.55})
        for (const unsigned seed : {1U, 2U, 3U, 4U}) {
            const RoomAnalysis analysis = compute_room_analysis(positions_of({decaying_noise(t60_s, -60.0, seed)}));
            const std::string label = std::to_string(t60_s) + " s, seed " + std::to_string(seed);
            for (const double centre : {500.0, 1000.0, 2000.0, 4000.0, 8000.0}) {
                const BandResult* band = analysis.positions[0].band(centre);
                ASSERT_NE(band, nullptr) << centre;
                EXPECT_FALSE(band->ends_in_decay) << label << ", " << centre << " Hz";
                for (const DecayMetric metric : {DecayMetric::T20, DecayMetric::T30}) {
                    const DecayTime& time = band->metric(metric);
                    if (time.has_time()) {
                        EXPECT_NEAR(time.time_s / t60_s, 1.0, 0.1) << label << ", " << centre << " Hz";
                    } else {
                        EXPECT_THAT(time.status, testing::AnyOf(DecayStatus::TooLittleRange, DecayStatus::MeetsNoise))
                            << label << ", " << centre << " Hz: " << decay_time_reason(time).en;
                    }
                }
            }
        }
}

TEST(RoomDecay, ADecayThatMeetsItsNoiseNearTheFilesEndIsNoCut) {
    // A white decay over a white noise meets it in every band from 250 Hz at the same time, 1.76 or 1.86 s into a
    // 2 s file: too near its end for the fall past the crossing to tell a level by itself, while a rumble tells the
    // file holds a noise. Past the crossing the decay goes on over that noise's level, far likelier than alone: no
    // band is cut. Where the high bands hold next to none of the rumble, their decay goes on alone to the end.
    struct Case {
        double t60_s, rumble_db, floor_db;
        std::vector<double> bands;
        bool noise;
    };
    const std::vector<double> from_250{250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0};
    for (const Case& c : {Case{1.75, -50.0, -60.0, from_250, true}, Case{1.85, -50.0, -60.0, from_250, true},
                          Case{3.0, -30.0, -200.0, {4000.0, 8000.0}, false}})
        for (const unsigned seed : {1U, 2U, 3U}) {
            const RoomAnalysis analysis =
                compute_room_analysis(positions_of({decay_over_a_rumble(c.t60_s, c.rumble_db, c.floor_db, seed)}));
            for (const double centre : c.bands) {
                const BandResult* band = analysis.positions[0].band(centre);
                ASSERT_NE(band, nullptr) << centre;
                EXPECT_EQ(band->ends_in_decay, !c.noise)
                    << c.t60_s << " s, rumble " << c.rumble_db << " dB, floor " << c.floor_db << " dB, seed " << seed
                    << ", " << centre << " Hz: " << decay_time_reason(band->decay[2]).en;
            }
        }
}

TEST(RoomDecay, ALowBandThatMeetsTheFilesNoiseIsReadOverIt) {
    // A white decay of 1.2 s over a white noise 25 to 35 dB under its start, loud to the end of a 2 s file: the high
    // bands tell the noise, and from 31.5 Hz each low band meets it within the file, its decay dying away under a level
    // held flat to the end, whose intervals, a band's width times 50 ms, scatter too much for its fall to tell that
    // level by itself. Past its crossing no decay alone is as likely as that level: no band is cut, and each decay
    // time withheld is withheld for the noise.
    for (const double floor_db : {-25.0, -30.0, -35.0})
        for (const unsigned seed : {0U, 1U, 2U, 3U, 4U, 5U}) {
            const RoomAnalysis analysis = compute_room_analysis(positions_of({decaying_noise(1.2, floor_db, seed)}));
            const std::string label = std::to_string(floor_db) + " dB, seed " + std::to_string(seed);
            for (const BandResult& band : analysis.positions[0].bands) {
                if (band.centre_hz < 31.5)
                    continue;
                EXPECT_FALSE(band.ends_in_decay) << label << ", " << band.centre_hz << " Hz";
                for (const DecayTime& time : band.decay)
                    EXPECT_THAT(time.status, testing::AnyOf(DecayStatus::Valid, DecayStatus::Lengthened,
                                                            DecayStatus::TooLittleRange, DecayStatus::MeetsNoise))
                        << label << ", " << band.centre_hz << " Hz: " << decay_time_reason(time).en;
            }
        }
}

/// A band with nothing of its own to read keeps its row, every figure withheld with the reason, so that every table
/// shows the bands that the rate holds.
void expect_empty_band(const RoomAnalysis& analysis, double centre_hz) {
    const BandResult* band = analysis.positions[0].band(centre_hz);
    ASSERT_NE(band, nullptr) << centre_hz;
    for (const DecayTime& time : band->decay)
        EXPECT_EQ(time.status, DecayStatus::EmptyBand) << centre_hz;
    EXPECT_FALSE(band->clarity) << centre_hz;
    EXPECT_TRUE(band->clarity_outside_band) << centre_hz;
    EXPECT_TRUE(
        std::ranges::any_of(analysis.bands, [&](const BandSummary& row) { return row.centre_hz == centre_hz; }));
}

TEST(RoomDecay, ABandWithNothingOfItsOwnSaysSo) {
    // A decay resampled from 3 kHz: nothing above 1.5 kHz.
    const Samples full = decaying_noise(0.5, -70.0, 6);
    const std::size_t n = full.size();
    std::vector<dsp::Complex> bins = dsp::rfft_padded(full.span(), n);
    for (std::size_t k = 0; k < bins.size(); ++k)
        if (static_cast<double>(k) * rate / static_cast<double>(n) > 1500.0)
            bins[k] = 0.0;
    dsp::Signal resampled = dsp::irfft(std::move(bins), n);
    const RoomAnalysis analysis = compute_room_analysis(positions_of({Samples(std::move(resampled))}));
    const PositionAnalysis& position = analysis.positions[0];
    EXPECT_TRUE(position.band(500.0)->metric(DecayMetric::T20).has_time());
    expect_empty_band(analysis, 8000.0);
}

TEST(RoomDecay, ABandThatReadsOnlyItsNeighboursLeakageSaysSo) {
    // Modes up to 1 kHz and nothing above but a 16-bit file's rounding: the 2 kHz filter would read the top of the
    // 1 kHz band, 11 dB down at 1.2 kHz, and the 4 kHz filter the same further down.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> ir(rate);
    for (int mode = 0; mode < 120; ++mode) {
        const double freq = 60.0 + 890.0 * uniform(random);
        const double phase = 2.0 * std::numbers::pi * uniform(random);
        for (std::size_t i = 480; i < ir.size(); ++i) {
            const double t = static_cast<double>(i - 480) / rate;
            ir[i] += std::exp(-0.5 * decay_constant * t / 0.5) * std::cos(2.0 * std::numbers::pi * freq * t + phase);
        }
    }
    std::vector<dsp::Complex> bins = dsp::rfft_padded(ir, ir.size());
    for (std::size_t k = 0; k < bins.size(); ++k)
        if (static_cast<double>(k) > 1000.0)
            bins[k] = 0.0;
    dsp::Signal band_limited = dsp::irfft(std::move(bins), ir.size());
    const double top = std::ranges::max(band_limited, {}, [](double x) { return std::abs(x); });
    for (double& sample : band_limited)
        sample = std::round(sample / std::abs(top) * 16000.0) / 32768.0;
    const RoomAnalysis analysis = compute_room_analysis(positions_of({Samples(std::move(band_limited))}));
    EXPECT_TRUE(analysis.positions[0].band(500.0)->metric(DecayMetric::T20).has_time());
    for (const double centre : {2000.0, 4000.0, 8000.0})
        expect_empty_band(analysis, centre);
}

TEST(RoomClarity, EachBandCountsItsWholeDirectSound) {
    // A lone impulse: all of its energy comes within 50 ms, at its own time, in every band. The band filters, reversed,
    // put it ahead of the onset, where clarity must still find it.
    // Over a noise 180 dB down, as a measured response holds to its end: one followed by zeros alone ends there.
    std::mt19937 random(2);
    std::normal_distribution<double> gauss;
    for (const std::size_t onset : {std::size_t{0}, std::size_t{480}, std::size_t{4800}}) {
        std::vector<double> ir(rate);
        for (double& sample : ir)
            sample = 1e-9 * gauss(random);
        ir[onset] = 1.0;
        const RoomAnalysis analysis = compute_room_analysis(positions_of({Samples(ir)}));
        for (const double centre : {125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0}) {
            const BandResult* band = analysis.positions[0].band(centre);
            ASSERT_TRUE(band) << centre << " Hz, onset " << onset;
            // Where the band falls to its floor before 50 ms, nothing is left to weigh the early energy against; where
            // what follows lies outside the band, that is not the band's own.
            if (!band->clarity) {
                EXPECT_TRUE(band->clarity_empty_after_s == c50_limit_s || band->clarity_outside_band)
                    << centre << " Hz, onset " << onset;
                continue;
            }
            EXPECT_GT(band->clarity->d50, 0.999) << centre << " Hz, onset " << onset;
            EXPECT_GT(band->clarity->c50_db, 30.0) << centre << " Hz, onset " << onset;
            EXPECT_TRUE(std::isfinite(band->clarity->c50_db)) << centre << " Hz, onset " << onset;
            EXPECT_NEAR(band->clarity->ts_s.value_or(1.0), 0.0, 0.0002) << centre << " Hz, onset " << onset;
        }
    }
}

TEST(RoomDecay, AResponseEndingAtALouderArrivalSaysThatItEndsThere) {
    // A sample, then a louder one 10 ms later where the file's response ends: something follows the direct sound, but
    // nothing follows the peak to read copies in. Ending at a quieter one, the peak is the direct sound's.
    for (const double second : {2.0, 0.5}) {
        std::vector<double> ir(rate);
        ir[100] = 0.3;
        ir[100 + rate / 100] = 0.3 * second;
        const RoomAnalysis analysis = compute_room_analysis(positions_of({Samples(ir)}));
        EXPECT_EQ(analysis.positions[0].reflection_reading == ReflectionReading::EndsAtALouderArrival, second > 1.0)
            << second;
        EXPECT_NE(analysis.positions[0].reflection_reading, ReflectionReading::NothingFollows) << second;
    }
}

TEST(RoomDecay, ABareImpulseSaysThatNothingFollowsItsDirectSound) {
    // One sample in a second of zeros, anywhere in it, at any level a file holds: no band has a decay or a clarity
    // figure, each says why by what the file is, and no position counts as one that reads no reflection. The same
    // with a decay after its peak, however small, is read as a response with something after its direct sound.
    for (const std::size_t at : {std::size_t{0}, std::size_t{4800}, std::size_t{rate - 1}})
        for (const double level : {1.0, 0.5, 1.0 / 32767.0})
            for (const bool tail : {false, true}) {
                std::vector<double> ir(rate);
                ir[at] = level;
                if (tail && at + 1 < rate) {
                    const Samples decay = decaying_noise(0.3, -200.0, 5);
                    for (std::size_t i = at + 1; i < rate; ++i)
                        ir[i] = 1e-3 * level * decay[i - at - 1 + rate / 100];
                }
                const RoomAnalysis analysis = compute_room_analysis(positions_of({Samples(ir)}));
                const PositionAnalysis& position = analysis.positions[0];
                const bool bare = !tail || at + 1 == rate;
                const std::string label = std::to_string(at) + ", " + std::to_string(level) + (bare ? "" : ", tail");
                for (const BandResult& band : position.bands) {
                    EXPECT_TRUE(!bare || !band.clarity) << label << ", " << band.centre_hz << " Hz";
                    for (const DecayTime& time : band.decay)
                        EXPECT_EQ(time.status == DecayStatus::NothingFollows, bare)
                            << label << ", " << band.centre_hz << " Hz";
                }
                if (at + static_cast<std::size_t>(0.06 * rate) < rate) {
                    EXPECT_EQ(position.reflection_reading == ReflectionReading::NothingFollows, bare) << label;
                }
                if (!bare)
                    continue;
                EXPECT_EQ(positions_reading_copies(analysis.positions), 0U) << label;
                EXPECT_TRUE(clarity_leaves_no_band(analysis)) << label;
                EXPECT_EQ(no_clarity_text(analysis).en, "No clarity: the response runs only 0 ms after the direct "
                                                        "sound; C50, D50 and Ts need 50 ms, C80 80 ms.")
                    << label;
                if (position.bands.empty())
                    continue;
                for (const DecayMetric metric : {DecayMetric::Edt, DecayMetric::T20, DecayMetric::T30}) {
                    const std::optional<Phrase> none = no_decay_time_text(analysis, metric);
                    ASSERT_TRUE(none) << label;
                    EXPECT_TRUE(none->en.ends_with(
                        " in any band: nothing follows the direct sound but its band filter's ringing: the response has no "
                        "decay."))
                        << none->en;
                }
            }
}

TEST(RoomDecay, AFewArrivalsOverTheirFloorHaveNoDecay) {
    // A direct sound and up to seventeen copies, each on one sample or shared between two, then zeros, the end of the
    // file or a dither (before the direct sound too), at each rate and in each format: every
    // band says that nothing follows but its filter's ringing, where two arrivals then zeros read "cut too early". The
    // same arrivals with a room's decay after them read a decay.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> uniform;
    std::normal_distribution<double> gauss;
    for (int draw = 0; draw < 36; ++draw) {
        const std::uint32_t fs = std::array{44100U, 48000U, 96000U}[draw % 3];
        const int ending = draw / 9 % 4; // zeros, the file's end, a dither, a decay
        // A float file holds no dither: its floor there is its rounding to 16 bits.
        const int bits = std::array{ending == 2 ? 16 : 0, 24, 16}[draw / 3 % 3];
        const int count = std::array{1, 2, 4, 17}[draw % 4];
        const double gap_s = std::array{0.0005, 0.003, 0.02}[draw % 3 == 0 ? 2 : draw / 4 % 3];
        const bool shared = draw % 2 == 1;
        std::vector<double> ir(static_cast<std::size_t>(ending == 1 ? (0.01 + 1.3 * count * gap_s) * fs + 2.0
                                                                    : 0.5 * static_cast<double>(fs)));
        double at = 0.01 * fs;
        for (int k = 0; k < count; ++k) {
            const double level = k == 0 ? 0.9 : (0.2 + 0.6 * uniform(random)) * (uniform(random) < 0.5 ? -1.0 : 1.0);
            const auto base = static_cast<std::size_t>(at);
            const double part = shared ? 0.1 + 0.8 * uniform(random) : 0.0;
            ir[base] += level * (1.0 - part);
            ir[base + 1] += level * part;
            at += gap_s * fs * (0.7 + 0.6 * uniform(random));
        }
        for (std::size_t i = 0; i < ir.size(); ++i) {
            if (ending == 3 && i > fs / 100)
                ir[i] += 0.05 * std::exp(-6.9 * static_cast<double>(i) / fs / 0.5) * gauss(random);
            if (bits > 0) {
                // Rounded to the codes, with triangular dither of one step either way under a floor.
                const double codes = std::ldexp(1.0, bits - 1);
                const double dither = ending == 2 ? uniform(random) - uniform(random) : 0.0;
                ir[i] = std::clamp(std::round(ir[i] * codes + dither), -codes, codes - 1.0) / codes;
            } else {
                ir[i] = static_cast<double>(static_cast<float>(ir[i]));
            }
        }
        const RoomAnalysis analysis = compute_room_analysis(std::vector<RoomPosition>{{"Seat 1", Samples(ir), 0, fs}});
        const std::string label = std::to_string(fs) + " Hz, " + std::to_string(bits) + " bits, ending " +
                                  std::to_string(ending) + ", " + std::to_string(count) + " arrivals " +
                                  std::to_string(gap_s * 1000.0) + " ms apart" + (shared ? ", shared" : "");
        bool decays = false;
        for (const BandResult& band : analysis.positions.front().bands)
            for (const DecayTime& time : band.decay) {
                decays = decays || time.status != DecayStatus::NothingFollows;
                if (ending != 3) {
                    EXPECT_EQ(time.status, DecayStatus::NothingFollows) << label << ", " << band.centre_hz << " Hz";
                }
            }
        if (ending == 3) {
            EXPECT_TRUE(decays) << label;
        }
    }
}

TEST(RoomClarity, ExponentialDecayMatchesTheClosedForm) {
    for (const double t60 : {0.3, 0.6, 1.5}) {
        const RoomAnalysis analysis = compute_room_analysis(positions_of({damped_sine(1000.0, t60, -60.0)}));
        const std::optional<Clarity>& clarity = analysis.positions[0].band(1000.0)->clarity;
        ASSERT_TRUE(clarity);
        auto closed_form = [&](double t_s) { return 10.0 * std::log10(std::exp(decay_constant * t_s / t60) - 1.0); };
        EXPECT_NEAR(clarity->c50_db, closed_form(0.05), 0.1) << t60;
        EXPECT_NEAR(clarity->c80_db.value_or(0.0), closed_form(0.08), 0.1) << t60;
        EXPECT_NEAR(clarity->d50, 1.0 - std::exp(-decay_constant * 0.05 / t60), 0.005) << t60;
        EXPECT_NEAR(clarity->ts_s.value_or(0.0), t60 / decay_constant, 0.002) << t60;
    }
    // Below 125 Hz the band filter blurs the 50 ms limit: no clarity.
    const RoomAnalysis low = compute_room_analysis(positions_of({damped_sine(62.5, 0.5, -60.0)}));
    EXPECT_FALSE(low.positions[0].band(63.0)->clarity);
}

TEST(RoomClarity, TsNearANoiseIsReadToItsPrecisionOrNotAtAll) {
    // 1 kHz decays over a white noise, 20 draws at each floor, down to where C50 goes: Ts = T / 13.8 (closed form).
    // Where it shows, it is within 5 % of that in all but a draw's chance; where its noise's scatter leaves it unknown
    // to 5 %, it goes alone and the band says how far over the noise it would need to stand.
    for (const double t60_s : {0.3, 1.5}) {
        const double closed_form = t60_s / decay_constant;
        const Samples decay = damped_sine(1000.0, t60_s, -200.0);
        for (const double floor_db : {-30.0, -20.0, -14.0}) {
            int shown = 0, wrong = 0;
            for (unsigned draw = 0; draw < 20; ++draw) {
                std::mt19937 random(100 + draw);
                std::normal_distribution<double> gauss;
                std::vector<double> ir(decay.begin(), decay.end());
                for (double& sample : ir)
                    sample += std::pow(10.0, floor_db / 20.0) * gauss(random);
                const RoomAnalysis analysis = compute_room_analysis(positions_of({Samples(ir)}));
                const BandResult* band = analysis.positions[0].band(1000.0);
                ASSERT_TRUE(band) << t60_s << " s, " << floor_db << " dB, draw " << draw;
                if (!band->clarity)
                    continue;
                if (const std::optional<double> ts = band->clarity->ts_s) {
                    ++shown;
                    wrong += std::abs(*ts / closed_form - 1.0) > 0.05;
                } else {
                    EXPECT_GT(band->clarity_needed_db, band->margin_db) << t60_s << " s, " << floor_db << " dB";
                }
            }
            EXPECT_LE(wrong, 1) << t60_s << " s, " << floor_db << " dB: " << shown << " shown";
            EXPECT_GE(shown, 15) << t60_s << " s, " << floor_db << " dB";
        }
    }
}

TEST(RoomDecay, SeriesAndMidT20ReadTheBandMeans) {
    RoomAnalysis analysis;
    analysis.bands = {{250.0, {MeanDecay{0.5, 2}, MeanDecay{0.4, 2}, std::nullopt}},
                      {500.0, {std::nullopt, std::nullopt, std::nullopt}},
                      {1000.0, {std::nullopt, MeanDecay{0.6, 1}, std::nullopt}}};
    EXPECT_THAT(decay_metric_series(analysis, std::vector{1000.0, 500.0, 250.0, 2000.0}, DecayMetric::T20),
                testing::ElementsAre(0.6, 0.4));
    EXPECT_DOUBLE_EQ(*room_mid_t20(analysis), 0.5);
    analysis.bands.erase(analysis.bands.begin());
    analysis.bands.pop_back();
    EXPECT_FALSE(room_mid_t20(analysis));
}

TEST(RoomClarity, BandAverageCountsValidEntries) {
    PositionAnalysis a{.name = "A"}, b{.name = "B"};
    a.bands = {{.centre_hz = 63.0, .clarity = Clarity{1, 2, 0.5, 0.1}},
               {.centre_hz = 500.0, .clarity = Clarity{2.0, 4.0, 0.6, 0.05}}};
    b.bands = {{.centre_hz = 500.0, .clarity = Clarity{4.0, 6.0, 0.4, std::nullopt}}, {.centre_hz = 1000.0}};
    const std::vector<ClarityRow> rows = clarity_band_average(octave_band_centres_hz(), std::vector{a, b});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].centre_hz, 500.0);
    EXPECT_EQ(rows[0].count, 2u);
    EXPECT_DOUBLE_EQ(rows[0].mean->c50_db, 3.0);
    EXPECT_DOUBLE_EQ(rows[0].mean->d50, 0.5);
    EXPECT_DOUBLE_EQ(rows[0].mean->ts_s.value_or(0.0), 0.05);
    EXPECT_EQ(rows[0].ts_count, 1u);
    EXPECT_EQ(rows[1].centre_hz, 1000.0);
    EXPECT_EQ(rows[1].count, 0u);
    EXPECT_FALSE(rows[1].mean);
}

} // namespace
} // namespace korvel::acoustics

namespace korvel::acoustics {
namespace {

/// White noise whose energy is the sum of two decays from 10 ms on: one falling 60 dB in `t60_s`, and one `late_db`
/// under it falling 60 dB in `late_t60_s`, as a room's decay slows down once its fastest paths have died out.
/// `length_s` long, with no noise.
Samples two_slope_noise(double t60_s, double late_t60_s, double late_db, double length_s, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss;
    const double late = std::pow(10.0, late_db / 20.0);
    const std::size_t start = rate / 100;
    std::vector<double> ir(static_cast<std::size_t>(length_s * rate));
    for (std::size_t i = start; i < ir.size(); ++i) {
        const double t = static_cast<double>(i - start) / rate;
        ir[i] = std::exp(-0.5 * decay_constant * t / t60_s) * gauss(random) +
                late * std::exp(-0.5 * decay_constant * t / late_t60_s) * gauss(random);
    }
    return ir;
}

/// A decay time of that decay uncut, from its Schroeder curve in closed form: the line from -5 to `to_db` by least
/// squares.
double two_slope_time(double t60_s, double late_t60_s, double late_db, double to_db) {
    const double k1 = decay_constant / t60_s, k2 = decay_constant / late_t60_s, share = std::pow(10.0, late_db / 10.0);
    const auto level_db = [&](double t) {
        return 10.0 * std::log10((std::exp(-k1 * t) / k1 + share * std::exp(-k2 * t) / k2) / (1.0 / k1 + share / k2));
    };
    double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (double t = 0.0; level_db(t) >= to_db; t += 1e-4) {
        if (const double y = level_db(t); y <= -5.0) {
            n += 1.0;
            sx += t;
            sy += y;
            sxx += t * t;
            sxy += t * y;
        }
    }
    return -60.0 / ((n * sxy - sx * sy) / (n * sxx - sx * sx));
}

TEST(RoomDecay, AResponseCutInItsDecayHasTheEnergyCutOffAddedBack) {
    // 2 s of a 3 s decay end 40 dB down, with no noise: the Schroeder integral of the response alone would bend down
    // at its end and shorten its times by some 10 %; the late decay carried past the end (ISO 3382-1) keeps them. What
    // the cut took off may be up to four times what the late slope guesses, and more where a position's levels scatter
    // widely about its line, which leaves T20 known in most positions and T30, whose curve must reach 37 dB down, known
    // only where the file runs 6 dB further: cut 2.6 s in (52 dB down), every band holds it. Eight positions bring one
    // noise decay's scatter, 6 % at 1 kHz, under 2.5 %.
    for (const double cut_s : {2.0, 2.6}) {
        std::vector<Samples> cut;
        for (unsigned seed = 0; seed < 8; ++seed)
            cut.push_back(two_slope_noise(3.0, 3.0, -200.0, cut_s, 20 + seed));
        const RoomAnalysis analysis = compute_room_analysis(positions_of(cut));
        for (const double centre : {250.0, 500.0, 1000.0, 2000.0, 4000.0}) {
            for (const DecayMetric metric : {DecayMetric::T20, DecayMetric::T30}) {
                const std::optional<MeanDecay>& time = summary(analysis, centre).metric(metric);
                if (metric == DecayMetric::T20 || cut_s > 2.5) {
                    ASSERT_TRUE(time) << cut_s << " s, " << centre << " Hz";
                    EXPECT_GE(time->count, 5U) << cut_s << " s, " << centre << " Hz";
                }
                if (time) {
                    EXPECT_NEAR(time->time_s, 3.0, 0.15) << cut_s << " s, " << centre << " Hz";
                }
            }
        }
    }
}

TEST(RoomDecay, ADecayThatSlowsDownBeforeTheCutHasItsBendAddedBackOrSaysSo) {
    // A 1 s decay with a 2.5 s one 20 dB under it: cut 0.9 s in, the late slope alone guesses some half of what the
    // decay goes on to hold and reads T30 some 8 % short; each mean T30 is the whole decay's within 3 %, and T20 within
    // the 5 % it is read to, or none where the cut leaves it unknown. Cut 1.6 s in, most positions hold T20: those
    // whose levels scatter widely about their late line leave what follows the cut too little known. Eight positions
    // bring one noise decay's scatter, 6 % at 500 Hz, under 3 %.
    const double whole_t20 = two_slope_time(1.0, 2.5, -20.0, -25.0), whole_t30 = two_slope_time(1.0, 2.5, -20.0, -35.0);
    for (const double cut_s : {0.9, 1.6}) {
        std::vector<Samples> cut;
        for (unsigned seed = 0; seed < 8; ++seed)
            cut.push_back(two_slope_noise(1.0, 2.5, -20.0, cut_s, 40 + seed));
        const RoomAnalysis analysis = compute_room_analysis(positions_of(cut));
        for (const double centre : {500.0, 1000.0, 2000.0}) {
            const std::optional<MeanDecay>& t20 = summary(analysis, centre).metric(DecayMetric::T20);
            const std::optional<MeanDecay>& t30 = summary(analysis, centre).metric(DecayMetric::T30);
            if (cut_s > 1.0) {
                ASSERT_TRUE(t20) << centre;
                EXPECT_GE(t20->count, 5U) << centre;
            }
            if (t20) {
                EXPECT_NEAR(t20->time_s / whole_t20, 1.0, 0.05) << cut_s << " s, " << centre << " Hz";
            }
            if (t30) {
                EXPECT_NEAR(t30->time_s / whole_t30, 1.0, 0.03) << cut_s << " s, " << centre << " Hz";
            }
        }
    }
}

TEST(RoomClarity, AResponseCutInItsDecayKeepsEachFigureThatTheCutCannotMove) {
    // The decay above, cut at a tenth to a half of its T30: C50, C80 and D50 are read where what the cut took off,
    // from the late slope's guess to four times over it, moves them by less than their accuracy, and
    // then lie within it of the whole decay's closed form; Ts weighs that energy by its time and goes alone (at 4 kHz
    // cut at 0.4 s, it alone is withheld). Cut at 0.4 s or later, C50 and D50 are read at 2 and 4 kHz. Eight positions
    // bring the noise's scatter of C50, some 0.3 dB at 2 kHz for one, under 0.15 dB.
    const double k1 = decay_constant / 1.0, k2 = decay_constant / 2.5, share = std::pow(10.0, -20.0 / 10.0);
    const auto energy = [&](double from_s) {
        return std::exp(-k1 * from_s) / k1 + share * std::exp(-k2 * from_s) / k2;
    };
    const auto clarity_db = [&](double limit_s) {
        return 10.0 * std::log10((energy(0.0) - energy(limit_s)) / energy(limit_s));
    };
    for (const double cut_s : {0.2, 0.4, 0.6, 0.9}) {
        std::vector<Samples> cut;
        for (unsigned seed = 0; seed < 8; ++seed)
            cut.push_back(two_slope_noise(1.0, 2.5, -20.0, cut_s, 60 + seed));
        const RoomAnalysis analysis = compute_room_analysis(positions_of(cut));
        for (const double centre : {1000.0, 2000.0, 4000.0}) {
            const auto row = std::ranges::find(analysis.clarity, centre, &ClarityRow::centre_hz);
            ASSERT_NE(row, analysis.clarity.end());
            const std::string where = std::to_string(cut_s) + " s, " + std::to_string(centre) + " Hz";
            if (cut_s >= 0.4 && centre > 1000.0) {
                ASSERT_TRUE(row->mean) << where;
                EXPECT_GE(row->count, 6U) << where;
            }
            if (!row->mean)
                continue;
            // Each figure holds to its accuracy wherever what the cut took off lies, and the mean of eight draws to
            // their scatter besides (0.15 dB of C50, 0.009 of D50 about 0.5).
            EXPECT_NEAR(row->mean->c50_db, clarity_db(0.05), clarity_accuracy_db + 0.15) << where;
            EXPECT_NEAR(row->mean->d50, 1.0 - energy(0.05) / energy(0.0), definition_accuracy + 0.009) << where;
            if (row->mean->c80_db) {
                EXPECT_NEAR(*row->mean->c80_db, clarity_db(0.08), clarity_accuracy_db + 0.15) << where;
            }
        }
    }
}

TEST(RoomClarity, AResponseShorterThanALimitHasNoFigureThatNeedsIt) {
    // From 0.2 to 30 ms after the direct sound nothing counts; 75 ms holds C50, D50 and Ts but not C80; 110 ms all
    // (shorter, what the cut took off from this 0.1 s decay, up to four times its guess, would move C80 by 0.5 dB).
    struct Case {
        std::size_t samples;
        bool c50;
        bool c80;
    };
    // The same, padded with zeros to a second: the response still ends where its samples do.
    const Samples whole = decaying_noise(0.1, -200.0, 5);
    for (const bool padded : {false, true})
        for (const Case& c : {Case{10, false, false}, Case{40, false, false}, Case{48, false, false},
                              Case{240, false, false}, Case{rate / 100 + 1440, false, false},
                              Case{rate / 100 + 3600, true, false}, Case{rate / 100 + 5280, true, true}}) {
            std::vector<double> samples(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.samples));
            if (padded)
                samples.resize(rate);
            const RoomAnalysis analysis = compute_room_analysis(positions_of({Samples(samples)}));
            // Some figure is missing, and the analysis says for how short a response.
            const std::optional<double> cut_short_s = clarity_cut_short_s(analysis);
            EXPECT_EQ(cut_short_s.has_value(), !c.c80) << c.samples << " samples, padded " << padded;
            if (cut_short_s) {
                EXPECT_LT(*cut_short_s, c80_limit_s) << c.samples << " samples, padded " << padded;
            }
            if (c.c50) {
                EXPECT_THAT(analysis.clarity, testing::Not(testing::IsEmpty())) << c.samples << " samples";
            }
            for (const ClarityRow& row : analysis.clarity) {
                // Below 1 kHz the band filter's reach (45 ms at 125 Hz, 6 ms at 1 kHz) is much of what follows 50 or
                // 80 ms here: a figure that the late slope's guess would make up says so.
                const BandResult* band = analysis.positions[0].band(row.centre_hz);
                if (row.centre_hz < 1000.0 && c.c50 && (!band->clarity || (c.c80 && !band->clarity->c80_db))) {
                    EXPECT_TRUE(band->clarity_cut_short) << c.samples << " samples, " << row.centre_hz << " Hz";
                    continue;
                }
                EXPECT_EQ(row.mean.has_value(), c.c50) << c.samples << " samples, " << row.centre_hz << " Hz";
                if (row.mean) {
                    EXPECT_TRUE(std::isfinite(row.mean->c50_db)) << c.samples << " samples, " << row.centre_hz << " Hz";
                    EXPECT_EQ(row.mean->c80_db.has_value(), c.c80)
                        << c.samples << " samples, " << row.centre_hz << " Hz";
                    EXPECT_EQ(row.c80_count, c.c80 ? row.count : 0U) << c.samples << " samples, " << row.centre_hz;
                }
                EXPECT_EQ(row.short_after_direct_s.has_value(), !c.c80) << c.samples << " samples, " << row.centre_hz;
                if (row.short_after_direct_s) {
                    EXPECT_LT(*row.short_after_direct_s, c80_limit_s) << c.samples << " samples, " << row.centre_hz;
                }
            }
        }
}

TEST(RoomClarity, TheSeatsTooShortForAFigureAreNamed) {
    // Seat 1 runs a second, seat 2 75 ms after the direct sound (no C80), seat 3 30 ms (nothing): the means count the
    // seats that hold each figure, and the seats that lack one are the two cut short.
    const Samples whole = decaying_noise(0.1, -200.0, 5);
    const auto cut = [&](std::size_t after_ms) {
        std::vector<double> samples(whole.begin(),
                                    whole.begin() + static_cast<std::ptrdiff_t>(rate / 100 + after_ms * 48));
        samples.resize(rate);
        return Samples(samples);
    };
    const RoomAnalysis analysis = compute_room_analysis(positions_of({whole, cut(75), cut(30)}));
    ASSERT_THAT(analysis.clarity, testing::Not(testing::IsEmpty()));
    for (const ClarityRow& row : analysis.clarity) {
        if (row.centre_hz < 1000.0) // where the band filter's reach is much of what seat 2 holds after 50 ms
            continue;
        EXPECT_EQ(row.count, 2U) << row.centre_hz;
        EXPECT_EQ(row.c80_count, 1U) << row.centre_hz;
    }
    EXPECT_EQ(clarity_cut_short_positions(analysis), (std::vector<std::string>{"Seat 2", "Seat 3"}));
    ASSERT_TRUE(clarity_cut_short_s(analysis));
    EXPECT_NEAR(*clarity_cut_short_s(analysis), 0.03, 0.002);
    // None is named where every seat runs long enough.
    EXPECT_THAT(clarity_cut_short_positions(compute_room_analysis(positions_of({whole, whole}))), testing::IsEmpty());
}

} // namespace
} // namespace korvel::acoustics

namespace korvel::acoustics {
namespace {

/// A bare impulse, alone or at 10 ms, in a file of its one sample or padded with zeros to 10 ms or 1 s, holds no
/// decay: no band has a decay time, each says why (the response ends, or too little range), and no band's mean has
/// one. What the band
/// filter rings into the zeros is no room's.
TEST(DecayTimes, ABareImpulseHasNone) {
    for (const double value : {0.5, 1.0, 32767.0 / 32768.0, -1.0})
        for (const auto& [length, at] : {std::pair(1U, 0U), std::pair(481U, 0U), std::pair(48001U, 0U),
                                         std::pair(481U, 480U), std::pair(48481U, 480U)}) {
            dsp::Signal ir(length);
            ir[at] = value;
            const RoomAnalysis analysis = compute_room_analysis(positions_of({Samples(ir)}));
            for (const BandResult& band : analysis.positions.front().bands)
                for (const DecayTime& time : band.decay)
                    EXPECT_FALSE(time.has_time()) << length << ", " << at << ": " << band.centre_hz << " Hz";
            for (const BandSummary& band : analysis.bands)
                for (const auto& mean : band.decay)
                    EXPECT_FALSE(mean) << band.centre_hz;
        }
}

/// The mean table shows what the positions' rows show: a mean wherever a position has a figure, of the figures that
/// hold where some do, else of the lengthened ones, marked as theirs are. Short decays put the low bands on either side
/// of the band filter's limit, one position or three, so that some bands hold only lengthened figures and some both.
TEST(DecayTimes, TheMeanShowsWhatThePositionsShow) {
    std::size_t lengthened_means = 0, mixed = 0;
    for (const double t60_s : {0.05, 0.08, 0.12, 0.2, 0.3})
        for (const std::vector<double>& seats : {std::vector{t60_s}, std::vector{t60_s, 1.5 * t60_s, 0.7 * t60_s}}) {
            std::vector<Samples> irs;
            for (std::size_t i = 0; i < seats.size(); ++i)
                irs.push_back(decaying_noise(seats[i], -90.0, static_cast<unsigned>(i + 1)));
            const RoomAnalysis analysis = compute_room_analysis(positions_of(irs));
            bool any_lengthened_mean = false;
            for (const BandSummary& band : analysis.bands)
                for (const DecayMetric metric : decay_metrics) {
                    std::vector<double> valid, lengthened;
                    for (const PositionAnalysis& position : analysis.positions)
                        if (const BandResult* result = position.band(band.centre_hz)) {
                            const DecayTime& time = result->metric(metric);
                            if (time.status == DecayStatus::Valid)
                                valid.push_back(time.time_s);
                            if (time.status == DecayStatus::Lengthened)
                                lengthened.push_back(time.time_s);
                        }
                    const std::string label = std::to_string(t60_s) + " s, " + std::to_string(seats.size()) +
                                              " seats, " + band_label(band.centre_hz) + ", metric " +
                                              std::to_string(static_cast<int>(metric));
                    const std::optional<MeanDecay>& mean = band.metric(metric);
                    ASSERT_EQ(mean.has_value(), !valid.empty() || !lengthened.empty()) << label;
                    if (!mean)
                        continue;
                    const std::vector<double>& shown = valid.empty() ? lengthened : valid;
                    EXPECT_EQ(mean->lengthened, valid.empty()) << label;
                    EXPECT_EQ(mean->count, shown.size()) << label;
                    EXPECT_NEAR(mean->time_s, std::accumulate(shown.begin(), shown.end(), 0.0) / shown.size(), 1e-12)
                        << label;
                    lengthened_means += mean->lengthened;
                    any_lengthened_mean |= mean->lengthened;
                    mixed += !valid.empty() && !lengthened.empty();
                }
            const std::optional<Phrase> note = lengthened_mean_note(analysis);
            ASSERT_EQ(note.has_value(), any_lengthened_mean) << t60_s;
            if (note) {
                EXPECT_EQ(note->en, "*: lengthened by the band filter (too short for its band)");
                EXPECT_EQ(note->fr, "*\u00a0: allongé par le filtre de bande (trop court pour sa bande)");
            }
        }
    EXPECT_GT(lengthened_means, 0U);
    EXPECT_GT(mixed, 0U);
}

} // namespace
} // namespace korvel::acoustics

namespace korvel::acoustics {
namespace {

/// A response rounded to 16- or 24-bit codes decays into that rounding where the measurement's noise lies under it:
/// its bands say that the file sets their floor, and the decay times' note names them. Where the measurement's noise
/// stands over the rounding, the file is cut in its decay above it, or the file holds floats, no band is named.
TEST(RoomDecay, ANoiseThatIsTheFilesOwnRoundingIsNamed) {
    struct Case {
        int bits; ///< 0: floats.
        double level_db, noise_db;
        bool named;
        double cut_s = length_s;
        bool dithered = false; ///< Triangular dither of one step either way before the rounding.
    };
    // Dither adds twice the rounding's own power: a dithered file's noise stands 4.8 dB over the plain rounding, and
    // is still the file's own.
    for (const Case& c :
         {Case{16, -40.0, -200.0, true}, Case{16, -20.0, -200.0, true}, Case{16, -40.0, -40.0, false},
          Case{16, -20.0, -200.0, false, 0.3}, Case{24, -40.0, -200.0, true}, Case{24, -20.0, -90.0, false},
          Case{0, -40.0, -200.0, false}, Case{16, -40.0, -200.0, true, length_s, true},
          Case{16, -20.0, -200.0, true, length_s, true}, Case{24, -40.0, -200.0, true, length_s, true},
          Case{16, -40.0, -40.0, false, length_s, true}}) {
        const Samples decay = decaying_noise(0.6, c.noise_db, 7);
        double peak = 0.0;
        for (const double x : decay)
            peak = std::max(peak, std::abs(x));
        dsp::Signal file(static_cast<std::size_t>(c.cut_s * rate));
        const double codes = c.bits == 0 ? 0.0 : std::ldexp(1.0, c.bits - 1);
        std::mt19937 random(11);
        std::uniform_real_distribution<double> half_step(-0.5, 0.5);
        for (std::size_t i = 0; i < file.size(); ++i) {
            const double x = decay[i] * std::pow(10.0, c.level_db / 20.0) / peak;
            const double dither = c.dithered ? half_step(random) + half_step(random) : 0.0;
            file[i] = c.bits == 0 ? static_cast<double>(static_cast<float>(x)) : std::round(x * codes + dither) / codes;
        }
        const RoomAnalysis analysis = compute_room_analysis(positions_of({Samples(file)}));
        const std::string label = std::to_string(c.bits) + " bits at " + std::to_string(c.level_db) + " dB, " +
                                  std::to_string(c.cut_s) + " s" + (c.dithered ? ", dithered" : "");
        for (const double centre : {250.0, 1000.0, 4000.0}) {
            const BandResult* band = analysis.positions.front().band(centre);
            ASSERT_NE(band, nullptr) << label << ", " << centre;
            EXPECT_EQ(band->noise_is_rounding, c.named) << label << ", " << centre;
        }
        const std::optional<Phrase> note = rounding_noise_note(analysis);
        ASSERT_EQ(note.has_value(), c.named) << label;
        if (note) {
            EXPECT_THAT(note->en, testing::HasSubstr("1 kHz")) << label;
            EXPECT_THAT(note->en, testing::HasSubstr("rounding of the file's own samples")) << label;
            EXPECT_THAT(note->fr, testing::HasSubstr("l'arrondi des échantillons du fichier")) << label;
            EXPECT_THAT(note->en, testing::HasSubstr("with its dither if it has one")) << label;
            EXPECT_THAT(note->fr, testing::HasSubstr("avec son tramage s'il en a un")) << label;
        }
    }
}

/// Rounding without dither is no noise: its error follows the signal, holding no level and decaying as no room does.
/// A room's response saved on 16-bit codes from 20 to 50 dB under full scale, or on 24-bit codes 70 dB under, reads
/// each decay time within 5 % of the same response in floats, or gives none; the same file dithered before its rounding
/// keeps the times its noise leaves it.
TEST(RoomDecay, ARoundingWithoutDitherGivesNoTimeItMoves) {
    const Samples noise = decaying_noise(1.1, -300.0, 5);
    std::vector<double> room(noise.span().begin(), noise.span().end());
    for (std::size_t i = 0; i < room.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        room[i] += 0.3 * std::exp(-0.5 * decay_constant * t / 1.6) * std::sin(2.0 * std::numbers::pi * 118.0 * t) +
                   0.2 * std::exp(-0.5 * decay_constant * t / 1.4) * std::sin(2.0 * std::numbers::pi * 61.0 * t);
    }
    double peak = 0.0;
    for (const double x : room)
        peak = std::max(peak, std::abs(x));
    struct Case {
        int bits;
        double level_db;
        bool dithered = false;
    };
    const auto file_of = [&](const Case& c) {
        const double codes = std::ldexp(1.0, c.bits - 1);
        std::mt19937 random(11);
        std::uniform_real_distribution<double> half_step(-0.5, 0.5);
        std::vector<double> file(room.size());
        for (std::size_t i = 0; i < file.size(); ++i) {
            const double dither = c.dithered ? half_step(random) + half_step(random) : 0.0;
            file[i] = std::round(room[i] * std::pow(10.0, c.level_db / 20.0) / peak * codes + dither) / codes;
        }
        return Samples(file);
    };
    std::vector<Samples> files{Samples(room)};
    const std::vector<Case> cases{{16, -20.0}, {16, -30.0},       {16, -40.0},      {16, -50.0},
                                  {24, -70.0}, {16, -20.0, true}, {16, -30.0, true}};
    for (const Case& c : cases)
        files.push_back(file_of(c));
    const RoomAnalysis analysis = compute_room_analysis(positions_of(files));
    const PositionAnalysis& floats = analysis.positions.front();
    std::size_t dithered_read = 0, dithered_float = 0;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const std::string label = std::to_string(c.bits) + " bits at " + std::to_string(c.level_db) + " dB" +
                                  (c.dithered ? ", dithered" : "");
        for (const BandResult& band : analysis.positions[k + 1].bands) {
            const BandResult* own = floats.band(band.centre_hz);
            if (own == nullptr)
                continue;
            for (std::size_t m = 0; m < band.decay.size(); ++m) {
                const DecayTime& time = band.decay[m];
                const DecayTime& reference = own->decay[m];
                if (reference.status != DecayStatus::Valid)
                    continue;
                if (c.dithered) {
                    ++dithered_float;
                    dithered_read += time.status == DecayStatus::Valid ? 1 : 0;
                }
                if (time.status == DecayStatus::Valid || time.status == DecayStatus::Lengthened) {
                    EXPECT_NEAR(time.time_s / reference.time_s, 1.0, 0.05)
                        << label << ", " << band.centre_hz << " Hz, time " << m;
                }
            }
        }
    }
    // A dithered file's rounding is a white noise, read as one: it withholds only what lies near it.
    EXPECT_GT(dithered_read, dithered_float / 2);
}

/// A two-way loudspeaker's response in free field, its crossover's ringing and a copy of it, holds no decay: every
/// band says that nothing follows its direct sound, as a bare impulse's does, where it gave times of a few ms marked
/// lengthened.
TEST(RoomDecay, ADirectSoundAndItsCopyHaveNoDecayTime) {
    // Second-order Butterworth sections (bilinear): at 2 kHz each twice, a fourth-order Linkwitz-Riley pair, and the
    // woofer's box, a high-pass at 45 Hz, whose ringing runs to the file's end.
    const auto section = [](std::vector<double> x, bool high, double corner_hz = 2000.0) {
        const double k = std::tan(std::numbers::pi * corner_hz / rate);
        const double norm = 1.0 / (1.0 + std::numbers::sqrt2 * k + k * k);
        const double b0 = (high ? 1.0 : k * k) * norm, b1 = (high ? -2.0 : 2.0) * b0, b2 = b0;
        const double a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - std::numbers::sqrt2 * k + k * k) * norm;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (double& v : x) {
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = y, v = y;
        }
        return x;
    };
    for (const double delay_s : {0.001, 0.003, 0.012}) {
        std::vector<double> pulse(3 * rate / 10, 0.0);
        pulse[rate / 100] = 1.0;
        pulse[rate / 100 + static_cast<std::size_t>(delay_s * rate)] = -0.5;
        const std::vector<double> low = section(section(section(pulse, false), false), true, 45.0);
        const std::vector<double> high = section(section(pulse, true), true);
        std::vector<double> ir(pulse.size());
        for (std::size_t i = 0; i < ir.size(); ++i)
            ir[i] = 0.5 * (low[i] + high[i]);
        const RoomAnalysis analysis = compute_room_analysis(positions_of({Samples(ir)}));
        const PositionAnalysis& position = analysis.positions.front();
        ASSERT_FALSE(position.bands.empty()) << delay_s;
        for (const BandResult& band : position.bands)
            for (const DecayTime& time : band.decay)
                EXPECT_EQ(time.status, DecayStatus::NothingFollows) << delay_s << " s, " << band.centre_hz << " Hz";
    }
}

} // namespace
} // namespace korvel::acoustics
