#include "app/filters/crossover_resolution.h"
#include "project/tests/support/sample_projects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <tuple>

namespace korvel::app {
namespace {

using project::CrossoverSide;

struct Crossover {
    std::size_t fs_idx;
    std::uint32_t fir_taps;
    std::size_t own_taps;
    double freq_hz;
};

project::Project with_low_pass(const Crossover& crossover) {
    project::Project project = project::project_of(1);
    project.fs_idx = crossover.fs_idx;
    project.n_taps = crossover.fir_taps;
    project.speakers[0].has_lp_filter = true;
    project.speakers[0].lp.freq = crossover.freq_hz;
    project.speakers[0].lp.n_taps = crossover.own_taps;
    return project;
}

CrossoverResolution resolution_of(const Crossover& crossover) {
    return crossover_resolution(with_low_pass(crossover), {0, CrossoverSide::Lp});
}

// A cut needs its corner three resolution steps up: at 48 kHz, 80 Hz needs 3 × 48000 / 80 = 1800 taps, 100 Hz 1440.
TEST(CrossoverResolution, ACutNeedsItsCornerThreeStepsUp) {
    struct Case {
        Crossover crossover;
        std::size_t taps;
        double resolution_hz;
        std::size_t least_taps;
    };
    const Case cases[] = {
        {{1, 4096, 512, 80}, 512, 93.75, 1800},    // The crossover's own taps are the shorter.
        {{1, 4096, 0, 80}, 4096, 11.71875, 1800},  // It follows the FIR.
        {{1, 1024, 4096, 80}, 1024, 46.875, 1800}, // Its own are longer than the FIR, which bounds them.
        {{1, 1024, 0, 100}, 1024, 46.875, 1440},
        {{0, 4096, 0, 100}, 4096, 44100.0 / 4096, 1323}, // 3 × 44100 / 100 = 1323.
        {{4, 256, 0, 2000}, 256, 375, 144},              // 3 × 96000 / 2000.
        {{3, 1500, 0, 33.3}, 1500, 62.5, 8446},          // 3 × 93750 / 33.3 = 8445.9…
    };
    for (const Case& test : cases) {
        const CrossoverResolution resolution = resolution_of(test.crossover);
        EXPECT_EQ(resolution.taps, test.taps) << test.crossover.freq_hz;
        EXPECT_DOUBLE_EQ(resolution.resolution_hz, test.resolution_hz) << test.crossover.freq_hz;
        EXPECT_EQ(resolution.least_taps, test.least_taps) << test.crossover.freq_hz;
        EXPECT_EQ(resolution.enough(), test.taps >= test.least_taps) << test.crossover.freq_hz;
    }
    // The high-pass reads its own side: at 100 Hz, a FIR of 1024 taps at 48 kHz resolves 46.9 Hz, and 3 × 46.9 > 100.
    project::Project high = with_low_pass({1, 1024, 0, 3000});
    high.speakers[0].has_hp_filter = true;
    high.speakers[0].hp.freq = 100;
    high.speakers[0].hp.n_taps = 512;
    const CrossoverResolution high_pass = crossover_resolution(high, {0, CrossoverSide::Hp});
    EXPECT_EQ(std::tuple(high_pass.taps, high_pass.resolution_hz, high_pass.least_taps, high_pass.enough()),
              std::tuple(std::size_t{512}, 93.75, std::size_t{1440}, false));
    EXPECT_TRUE(crossover_resolution(high, {0, CrossoverSide::Lp}).enough());

    // Exactly three steps up is enough; one tap fewer is not.
    EXPECT_TRUE(resolution_of({1, 4096, 1800, 80}).enough());
    EXPECT_FALSE(resolution_of({1, 4096, 1799, 80}).enough());
}

// At every whole frequency of every rate, the fewest taps are those of the integers' own ceiling, 3 fs / f rounded up.
TEST(CrossoverResolution, TheFewestTapsAreTheCeilingOfThreeStepsAtEveryRateAndFrequency) {
    for (std::size_t fs_idx = 0; fs_idx <= project::max_fs_idx; ++fs_idx) {
        const std::uint64_t rate_hz = project::sample_rate_at(fs_idx);
        for (std::uint64_t freq_hz = 1; freq_hz <= rate_hz / 2; freq_hz += 1 + freq_hz / 50) {
            const std::size_t least = resolution_of({fs_idx, 4096, 0, static_cast<double>(freq_hz)}).least_taps;
            ASSERT_EQ(least, (3 * rate_hz + freq_hz - 1) / freq_hz) << rate_hz << " Hz, at " << freq_hz << " Hz";
        }
    }
}

// More taps come from the crossover's own while the FIR has them, else from the FIR while the project allows it.
TEST(CrossoverResolution, MoreTapsComeFromWhereTheyCan) {
    const std::pair<Crossover, MoreTaps> cases[] = {
        {{1, 4096, 512, 80}, MoreTaps::Own},     // 1800 fit in the FIR.
        {{1, 1024, 512, 80}, MoreTaps::Fir},     // 1800 do not; a FIR of 65536 may.
        {{1, 4096, 0, 2}, MoreTaps::Neither},    // 72000 taps.
        {{6, 65536, 0, 8.7}, MoreTaps::Neither}, // 3 × 192000 / 8.7 = 66207.
        {{6, 65536, 0, 8.8}, MoreTaps::Own},     // 65455.
    };
    for (const auto& [crossover, more] : cases) {
        const project::Project project = with_low_pass(crossover);
        EXPECT_EQ(more_taps(project, crossover_resolution(project, {0, CrossoverSide::Lp})), more) << crossover.freq_hz;
    }
}

TEST(CrossoverResolution, NoLengthServesAFrequencyOfZeroOrLessOrTooSmallToResolve) {
    for (const double freq_hz : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), 1e-300}) {
        const CrossoverResolution resolution = resolution_of({1, 65536, 0, freq_hz});
        EXPECT_EQ(resolution.least_taps, std::numeric_limits<std::size_t>::max()) << freq_hz;
        EXPECT_FALSE(resolution.enough()) << freq_hz;
    }
}

} // namespace
} // namespace korvel::app
