#include "dsp/design/auto_delay.h"
#include "dsp/design/auto_level.h"
#include "dsp/design/linear_system.h"
#include "dsp/design/tests/support/design_fixtures.h"
#include "dsp/signal/units.h"

#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <random>

namespace korvel::dsp::design_fixtures {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using testing::Pointwise;

Signal woofer(std::size_t delay, double gain_db = 0.0, double corner_hz = 2000.0) {
    return impulse_through({low_pass(FilterType::LinkwitzRiley, corner_hz, 4)}, delay, db_to_amplitude(gain_db));
}

Signal tweeter(std::size_t delay, double gain_db = 0.0, double corner_hz = 2000.0) {
    return impulse_through({high_pass(FilterType::LinkwitzRiley, corner_hz, 4)}, delay, db_to_amplitude(gain_db));
}

auto are_near(const std::vector<double>& expected) {
    return Pointwise(DoubleNear(1e-9), expected);
}

std::vector<double> delays_ms(const std::vector<AutoDelayDriver>& drivers) {
    return auto_delay(drivers, fs).value().delays_ms;
}

TEST(AutoDelay, DelaysTheDriverThatLeads) {
    EXPECT_THAT(delays_ms({{woofer(112)}, {tweeter(100)}}), are_near({0.0, 0.25}));
    EXPECT_THAT(delays_ms({{woofer(100)}, {tweeter(340)}}), are_near({5.0, 0.0}));
    EXPECT_THAT(delays_ms({{woofer(100), 1.0}, {tweeter(100), 1.5}}), are_near({0.0, 0.5}));
    EXPECT_THAT(delays_ms({{woofer(148), 0.0, 1.0}, {tweeter(100)}}), are_near({0.0, 0.0}));
}

TEST(AutoDelay, AlignsALargeGroup) {
    std::vector<Signal> impulses(13);
    std::vector<AutoDelayDriver> drivers;
    std::vector<double> expected_ms;
    for (std::size_t i = 0; i < impulses.size(); ++i) {
        impulses[i] = woofer(3 * i, 0.0, 300.0);
        drivers.push_back({impulses[i]});
        expected_ms.push_back(static_cast<double>(36 - 3 * i) / 48.0);
    }
    EXPECT_THAT(delays_ms(drivers), are_near(expected_ms));
}

TEST(AutoDelay, LeavesOutADriverThatSharesNoBand) {
    const Signal sub = woofer(0, 0.0, 80.0);
    const AutoDelayResult result = auto_delay({{{tweeter(10)}, {sub, 0.51}, {tweeter(22)}}}, fs).value();
    EXPECT_THAT(result.unaligned, ElementsAre(1));
    EXPECT_THAT(result.delays_ms, are_near({0.25, 0.5, 0.0}));
}

TEST(AutoDelay, SaysWhyItCannotAlign) {
    const auto error = [](const std::vector<AutoDelayDriver>& drivers) { return auto_delay(drivers, fs).error().en; };
    EXPECT_EQ(error({{woofer(0)}}), "need at least two active drivers");
    EXPECT_EQ(error({{woofer(0)}, {Signal(64, 0.0)}}), "a driver has no response yet");
    EXPECT_EQ(error({{woofer(0, 0.0, 80.0)}, {tweeter(0)}}),
              "No two active drivers share a frequency band within 20 dB of their peaks: check the filters and the "
              "enabled drivers.");
}

TEST(AutoLevel, FlattensTheSumOfDriversThatAreNotAlignedYet) {
    const Signal low = woofer(112, -1.0);
    const Signal high = tweeter(100, 4.5);
    const AutoLevelResult result = auto_level({{{low, -1.0}, {high}}}, fs).value();
    EXPECT_EQ(result.reference, 0);
    EXPECT_THAT(result.gains_db, are_near({0.0, -4.5}));
    EXPECT_THAT(result.changes_db, are_near({1.0, -4.5}));
    EXPECT_GT(result.deviation_before_db, 1.0);
    EXPECT_LT(result.deviation_after_db, 0.01);
    EXPECT_NEAR(result.band_low_hz, 20.6, 0.1);
    EXPECT_THAT(result.unshared, testing::IsEmpty());
    EXPECT_THAT(result.at_limit, testing::IsEmpty());
}

TEST(AutoLevel, LeavesAloneTheDriversWhoseLevelTheSumCannotTell) {
    // Two drivers that share no band have no level to fit: the sum only says how deep the hole between them is.
    const Signal low = woofer(0, 0.0, 80.0);
    const Signal high = tweeter(0);
    const std::vector<AutoLevelDriver> apart{{low}, {high}};
    EXPECT_EQ(auto_level(apart, fs).error(), auto_delay({{{low}, {high}}}, fs).error());
    EXPECT_FALSE(auto_level(std::span(apart).first(1), fs));

    // A third driver that shares no band with a crossed pair keeps its gain; the pair is levelled without it, and
    // with no shift of every gain, which would move the one held.
    const Signal low_cut_free = woofer(112);
    const Signal sub = woofer(0, 0.0, 30.0);
    const Signal mid = impulse_through(
        {high_pass(FilterType::LinkwitzRiley, 300.0, 4), low_pass(FilterType::LinkwitzRiley, 3000.0, 4)}, 112,
        db_to_amplitude(-1.0));
    const Signal loud_high = tweeter(100, 4.5, 3000.0);
    const AutoLevelResult result = auto_level({{{mid, -1.0}, {sub, -3.0}, {loud_high}}}, fs).value();
    EXPECT_THAT(result.unshared, ElementsAre(1));
    EXPECT_EQ(result.reference, std::nullopt);
    EXPECT_EQ(result.changes_db[1], 0.0);
    EXPECT_EQ(result.gains_db[1], -3.0);
    EXPECT_NEAR(result.gains_db[2] - result.gains_db[0], -4.5, 0.1);

    // Drivers 200 dB apart need changes past the fit's bound: that is no level, and their gains stay.
    const Signal faint = tweeter(100, -200.0);
    const AutoLevelResult bounded = auto_level({{{low_cut_free}, {faint}}}, fs).value();
    EXPECT_THAT(bounded.at_limit, ElementsAre(0, 1));
    EXPECT_THAT(bounded.changes_db, are_near({0.0, 0.0}));
}

/// Drivers crossed over in a chain at 150 Hz, 1.2 kHz and 6 kHz (as many as there are levels), each measured at its
/// level in dB, playing with its gain.
struct CrossedChain {
    CrossedChain(const std::vector<double>& levels_db, const std::vector<double>& gains_db) {
        constexpr std::array crossovers_hz{150.0, 1200.0, 6000.0};
        for (std::size_t i = 0; i < levels_db.size(); ++i) {
            std::vector<IIRFilter> filters;
            if (i > 0)
                filters.push_back(high_pass(FilterType::LinkwitzRiley, crossovers_hz[i - 1], 4));
            if (i + 1 < levels_db.size())
                filters.push_back(low_pass(FilterType::LinkwitzRiley, crossovers_hz[i], 4));
            responses.push_back(impulse_through(filters, 100, db_to_amplitude(levels_db[i])));
        }
        for (std::size_t i = 0; i < responses.size(); ++i)
            drivers.push_back({.impulse_response = responses[i], .gain = gains_db[i], .gain_limit_db = 40.0});
    }

    std::vector<Signal> responses;
    std::vector<AutoLevelDriver> drivers;
};

TEST(AutoLevel, BringsEachDriverWithinWhatItTakesOrHoldsItAndLevelsTheOthersAroundItAsItIs) {
    struct Case {
        const char* name;
        std::vector<double> levels_db; ///< As measured, the gain included.
        std::vector<double> gains_db;
        std::vector<double> expected_db;
        std::vector<std::size_t> held;
        bool referenced; ///< Some driver is at 0 dB.
        double tolerance_db = 0.11;
    };
    const Case cases[] = {
        {"the median driver at 0 dB, every other within", {0.0, 0.0, -4.5}, {0.0, 0.0, 0.0}, {0.0, 0.0, 4.5}, {}, true},
        // The median's shift would put the woofer at -55 dB: the nearest shift that keeps it at -40 dB is taken.
        {"the shift moved off the median", {0.0, -50.0}, {0.0, 5.0}, {-40.0, 15.0}, {}, false},
        {"the shift that brings a quiet tweeter up to +40 dB",
         {0.0, 0.0, -60.0},
         {0.0, 0.0, 0.0},
         {-20.0, -20.0, 40.0},
         {},
         false},
        // 85 dB apart, no shift brings both within: the woofer is held first, and the tweeter alone then needs a
        // change past the fit's bound.
        {"too far apart for any shift", {0.0, -85.0}, {0.0, 0.0}, {0.0, 0.0}, {0, 1}, false},
        // The tweeter would need +90 dB: it is held, and the others are levelled among themselves over the range
        // where they play, the median of them keeping its gain, neither shifted with the tweeter's share of the
        // change nor chasing its level. The midrange's roll-off ends the range: it is fitted a little higher.
        {"one held, the others levelled without it",
         {0.0, 2.0, 0.0, -90.0},
         {1.0, 0.0, -1.0, 3.0},
         {1.0, -2.0, -1.0, 3.0},
         {3},
         false,
         0.35},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const CrossedChain chain(test.levels_db, test.gains_db);
        const AutoLevelResult result = auto_level(chain.drivers, fs).value();
        EXPECT_THAT(result.gains_db, Pointwise(DoubleNear(test.tolerance_db), test.expected_db));
        EXPECT_THAT(result.at_limit, testing::ElementsAreArray(test.held));
        EXPECT_EQ(result.reference.has_value(), test.referenced);
        for (const std::size_t i : test.held) {
            EXPECT_EQ(result.gains_db[i], test.gains_db[i]);
            EXPECT_EQ(result.changes_db[i], 0.0);
        }
    }
}

/// Levels and gains drawn over the whole range: a driver is levelled with the others wherever some shift brings every
/// one within its limit, and held as it is otherwise.
TEST(AutoLevel, LevelsEveryDriverThatSomeShiftBringsWithinItsLimit) {
    std::mt19937 random(7);
    std::uniform_real_distribution level_db(-60.0, 60.0);
    std::uniform_real_distribution gain_db(-10.0, 10.0);
    std::uniform_int_distribution drivers_in(2, 4);
    int apart_draws = 0;
    for (int draw = 0; draw < 60; ++draw) {
        std::vector<double> levels;
        std::vector<double> gains;
        for (int i = drivers_in(random); i > 0; --i) {
            levels.push_back(std::round(level_db(random)));
            gains.push_back(std::round(gain_db(random) * 10.0) / 10.0);
        }
        SCOPED_TRACE(testing::PrintToString(std::pair(levels, gains)));
        const CrossedChain chain(levels, gains);
        const AutoLevelResult result = auto_level(chain.drivers, fs).value();
        // The gain that levels driver i, up to one shift of all: its own less what it plays above the others.
        std::vector<double> levelling_db;
        for (std::size_t i = 0; i < levels.size(); ++i)
            levelling_db.push_back(gains[i] - levels[i]);
        const auto [lowest, highest] = std::ranges::minmax(levelling_db);
        for (std::size_t i = 0; i < levels.size(); ++i) {
            EXPECT_LE(std::abs(result.gains_db[i]), 40.0);
            EXPECT_NEAR(result.changes_db[i], result.gains_db[i] - gains[i], 1e-9);
        }
        for (const std::size_t i : result.at_limit)
            EXPECT_EQ(result.gains_db[i], gains[i]);
        if (std::abs(highest - lowest - 80.0) < 0.5)
            continue; // Within the fit's error of the limit, either is right.
        apart_draws += highest - lowest > 80.0 ? 1 : 0;
        if (highest - lowest > 80.0)
            EXPECT_THAT(result.at_limit, Not(IsEmpty()));
        else
            EXPECT_THAT(result.at_limit, IsEmpty());
        // Those not held are levelled among themselves, whatever was held (its roll-off may end their range).
        std::vector<std::size_t> levelled;
        for (std::size_t i = 0; i < levels.size(); ++i)
            if (!std::ranges::binary_search(result.at_limit, i))
                levelled.push_back(i);
        for (const std::size_t i : levelled)
            EXPECT_NEAR(result.gains_db[i] - result.gains_db[levelled[0]], levelling_db[i] - levelling_db[levelled[0]],
                        result.at_limit.empty() ? 0.25 : 0.5);
    }
    EXPECT_GT(apart_draws, 10) << "the draws reach both sides of the limit";
    EXPECT_LT(apart_draws, 50);
}

TEST(LinearSystem, PivotsAndRefusesWhatIsSingular) {
    EXPECT_THAT(solve_linear_system({{0.0, 2.0}, {4.0, 1.0}}, {6.0, 7.0}).value(), are_near({1.0, 3.0}));
    EXPECT_FALSE(solve_linear_system({{1.0, 2.0}, {2.0, 4.0}}, {1.0, 1.0}));
    EXPECT_FALSE(solve_linear_system({{1.0, 2.0}}, {1.0}));
}

} // namespace
} // namespace korvel::dsp::design_fixtures
