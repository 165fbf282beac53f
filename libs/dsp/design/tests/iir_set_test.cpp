#include "dsp/design/iir_set.h"

#include "dsp/design/correction_settings.h"
#include "dsp/design/peq_q.h"
#include "dsp/design/tests/support/design_fixtures.h"

#include <gtest/gtest.h>

namespace korvel::dsp::design_fixtures {
namespace {

double level_db(const IIRFilter& filter, double freq_hz) {
    return iir_set_magnitude_db({&filter, 1}, {&freq_hz, 1}, fs).front();
}

TEST(IirSet, EachTypeHasItsLevel) {
    const IIRFilter asym_low{.filter_type = FilterType::AsymLowShelf, .freq = 100.0, .freq2 = 50.0};
    const IIRFilter asym_high{.filter_type = FilterType::AsymHighShelf, .freq = 100.0, .freq2 = 50.0};
    const std::tuple<IIRFilter, double, double> cases[] = {
        {peak(1000.0, 6.0, 2.0), 1000.0, 6.0},
        {low_pass(FilterType::LinkwitzRiley, 500.0, 4), 500.0, -6.02},
        {high_pass(FilterType{42}, 500.0, 3), 500.0, -3.01},
        {high_pass(FilterType::Butterworth, 500.0, 8), 1.0, -120.0},
        {{.filter_type = FilterType::LowShelf, .gain_db = 4.0}, 0.0, 4.0},
        {{.filter_type = FilterType::HighShelf, .gain_db = 4.0}, 30000.0, 4.0},
        {asym_low, 0.0, 12.04},
        {asym_high, 24000.0, -12.04},
        {all_pass(300.0), 300.0, 0.0},
        {peak(1000.0, 6.0, 2.0), NAN, 0.0},
    };
    for (const auto& [filter, freq_hz, expected_db] : cases) {
        EXPECT_NEAR(level_db(filter, freq_hz), expected_db, 0.01) << std::to_underlying(filter.filter_type);
    }
}

TEST(IirSet, DisabledAndMismatchedFiltersGiveNoSection) {
    const std::vector<IIRFilter> filters{
        {.enabled = false}, {.pass_type = PassType::LowPass}, {.filter_type = FilterType::Bessel}};
    EXPECT_TRUE(iir_set_sections(filters, fs).empty());
}

TEST(IirSet, ValuesOutOfRangeAreDesignedAtTheNearestStableOnes) {
    const std::pair<IIRFilter, IIRFilter> cases[] = {
        {peak(30000.0, 3.0, 1.0), peak(0.48 * fs, 3.0, 1.0)},
        {peak(-5.0, 3.0, 0.0), peak(1.0, 3.0, 1e-6)},
        {low_pass(FilterType::Butterworth, 24000.0, 4), low_pass(FilterType::Butterworth, 0.48 * fs, 4)},
    };
    for (const auto& [stored, designed] : cases) {
        EXPECT_EQ(evaluate_iir_filters(stored, fs), evaluate_iir_filters(designed, fs));
    }
    EXPECT_NEAR(level_db(peak(23900.0, 3.0, 1.0), 23900.0), 3.0, 1e-6);
}

TEST(PeqQ, ConventionsConvertBothWays) {
    const std::tuple<QConvention, double, double> cases[] = {{QConvention::Cookbook, 1.0, 1.0},
                                                             {QConvention::Peak, 1.0, 1.41254},
                                                             {QConvention::Classic, 1.0, 0.70795},
                                                             {QConvention::Octaves, std::sqrt(0.5), 1.89997}};
    for (const auto& [convention, q, value] : cases) {
        EXPECT_NEAR(convert_peq_q(convention, q, -6.0), value, 1e-5);
        EXPECT_NEAR(peq_q_from_convention(convention, value, -6.0), q, 1e-5);
    }
}

std::string letters(CalculationOrder order) {
    std::string text;
    for (const Stage stage : order) {
        text += "IMP"[std::to_underlying(stage)];
    }
    return text;
}

TEST(CalculationOrder, IsDerivedFromEveryCombinationOfOlderSettings) {
    // A row for each of (magnitude after IIR, phase after IIR, phase first); "!" marks a contradiction.
    constexpr std::string_view expected[8][4] = {{"MPI", "MPI", "MPI", "MPI"},  {"PMI", "PMI", "PMI", "PMI"},
                                                 {"MIP", "MIP", "MIP", "MIP"},  {"IPM", "IPM", "MIP", "PMI!"},
                                                 {"IMP", "MPI", "IMP", "IMP!"}, {"PIM", "PIM", "PIM", "PIM"},
                                                 {"IMP", "IMP", "IMP", "IMP"},  {"IPM", "IPM", "IPM", "IPM"}};
    for (unsigned bits = 0; bits < 32; ++bits) {
        const COR cor{.calc_mode_mg = bits >> 4 & 1,
                      .mag_enabled = (bits & 2) != 0,
                      .phase_enabled = (bits & 1) != 0,
                      .calc_mode_ph = bits >> 3 & 1,
                      .phase_first = (bits & 4) != 0,
                      .calculation_order = std::nullopt};
        EXPECT_EQ(letters(cor.effective_calculation_order()) + (cor.legacy_calculation_order().exact ? "" : "!"),
                  expected[bits / 4][bits % 4]);
    }
}

TEST(CalculationOrder, MovingAStageShiftsTheOthers) {
    EXPECT_EQ(letters(move_stage(standard_calculation_order, 0, 2)), "MPI");
    EXPECT_EQ(letters(move_stage(standard_calculation_order, 2, 0)), "PIM");
    EXPECT_EQ(letters(move_stage(standard_calculation_order, 0, 3)), "IMP");
    EXPECT_EQ(letters(normalize_calculation_order({Stage::Phase, Stage::Phase, Stage::Iir})), "IMP");
}

} // namespace
} // namespace korvel::dsp::design_fixtures
