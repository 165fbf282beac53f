#include "dsp/design/auto_delay.h"
#include "dsp/design/auto_level.h"
#include "dsp/design/linear_system.h"
#include "dsp/design/tests/support/design_fixtures.h"
#include "dsp/signal/units.h"

#include <gmock/gmock.h>

namespace korvel::dsp::design_fixtures {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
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
    const auto error = [](const std::vector<AutoDelayDriver>& drivers) { return auto_delay(drivers, fs).error(); };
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

TEST(LinearSystem, PivotsAndRefusesWhatIsSingular) {
    EXPECT_THAT(solve_linear_system({{0.0, 2.0}, {4.0, 1.0}}, {6.0, 7.0}).value(), are_near({1.0, 3.0}));
    EXPECT_FALSE(solve_linear_system({{1.0, 2.0}, {2.0, 4.0}}, {1.0, 1.0}));
    EXPECT_FALSE(solve_linear_system({{1.0, 2.0}}, {1.0}));
}

} // namespace
} // namespace korvel::dsp::design_fixtures
