#include "dsp/design/auto_eq.h"

#include "base/parallel.h"
#include "dsp/design/auto_eq/candidates.h"
#include "dsp/design/auto_eq/loss.h"
#include "dsp/design/auto_eq/problem.h"
#include "dsp/design/auto_eq_job.h"
#include "dsp/design/iir_set.h"
#include "dsp/design/tests/support/design_fixtures.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/spectrum.h"

#include <gtest/gtest.h>

namespace korvel::dsp::design_fixtures {
namespace {

const std::vector<double> grid_hz = semitones(20.0, 20000.0);

Curve levels_of(const std::vector<IIRFilter>& filters) {
    return make_curve(grid_hz, iir_set_magnitude_db(filters, grid_hz, fs));
}

AutoEqResult equalise(const std::vector<IIRFilter>& faults, const AutoEqParams& params = {}) {
    return run_auto_eq(levels_of({}), levels_of(faults), params, fs).value();
}

double residual_rms_db(std::vector<IIRFilter> faults, const AutoEqResult& result) {
    faults.insert(faults.end(), result.filters.begin(), result.filters.end());
    return std::sqrt(energy(curve_values(levels_of(faults))) / static_cast<double>(grid_hz.size()));
}

AutoEqJobData job_for(const std::vector<IIRFilter>& response, const AutoEqParams& params) {
    return run_auto_eq_job(magnitude_spectrum(impulse_through(response), fs, 32768), {}, params, fs).value();
}

TEST(AutoEq, RemovesAPeakAndADipAlikeOnAnyNumberOfThreads) {
    const std::vector faults{peak(300.0, 5.0, 2.0), peak(2500.0, -4.0, 1.5)};
    AutoEqResult results[2];
    ThreadPool("one", 1).run([&] { results[0] = equalise(faults); });
    ThreadPool("eight", 8).run([&] { results[1] = equalise(faults); });
    EXPECT_TRUE(results[0].converged);
    EXPECT_LT(residual_rms_db(faults, results[0]), 0.05);
    EXPECT_EQ(results[0], results[1]);
}

TEST(AutoEq, RemovesATilt) {
    const std::vector<IIRFilter> faults{{.filter_type = FilterType::LowShelf, .freq = 200.0, .gain_db = 4.0},
                                        {.filter_type = FilterType::HighShelf, .freq = 3000.0, .gain_db = -3.0}};
    EXPECT_LT(residual_rms_db(faults, equalise(faults)), 0.15);
}

TEST(AutoEq, ProposesOnlyTheShelvesThatAreAllowedAndMissing) {
    const auto_eq::Problem flat(levels_of({}), levels_of({}), {}, fs);
    const auto kinds = [&](const std::vector<auto_eq::Band>& bands, const AutoEqParams& params) {
        std::vector<FilterType> proposed;
        for (const auto_eq::Band& band : auto_eq_candidates(bands, flat, params)) {
            proposed.push_back(band.kind);
        }
        return proposed;
    };
    using enum FilterType;
    EXPECT_EQ(kinds({}, {}), (std::vector{AsymLowShelf, HighShelf, AsymHighShelf}));
    EXPECT_EQ(kinds({}, {.enable_high_shelf = false, .enable_asym_low_shelf = false}),
              (std::vector{LowShelf, AsymHighShelf}));
    EXPECT_EQ(kinds({{.kind = HighShelf, .freq = {5000.0}, .q = {0.7}}}, {}), std::vector{AsymLowShelf});
    EXPECT_TRUE(kinds({}, {.freq_min = 5.0, .freq_max = 15.0}).empty());
}

TEST(AutoEq, AnAsymmetricShelfStepsByItsGain) {
    for (const auto& [kind, end_hz] : {std::pair{FilterType::AsymLowShelf, 0.0}, {FilterType::AsymHighShelf, fs / 2}}) {
        const IIRFilter shelf = auto_eq::to_iir_filter({.kind = kind, .freq = {100.0}, .q = {0.7}, .gain_db = {6.0}});
        EXPECT_EQ(shelf.freq2, 100.0);
        EXPECT_NEAR(iir_set_magnitude_db({&shelf, 1}, {&end_hz, 1}, fs).front(), 6.0, 0.01);
    }
}

TEST(AutoEq, StaysWithinItsBounds) {
    const AutoEqParams params{
        .max_filters = 3, .gain_min = -3.0, .q_max = 2.0, .freq_max = 900.0, .use_shelves = false};
    const AutoEqResult result = equalise({peak(100.0, 9.0, 6.0), peak(1000.0, 5.0, 1.0)}, params);
    ASSERT_FALSE(result.filters.empty());
    EXPECT_LE(result.filters.size(), 3);
    EXPECT_TRUE(std::ranges::is_sorted(result.filters, {}, &IIRFilter::freq));
    for (const IIRFilter& filter : result.filters) {
        EXPECT_TRUE(filter.gain_db >= -3.0 && filter.q <= 2.0 && filter.freq <= 900.0 + 1e-9);
    }
}

TEST(AutoEq, ProposesNothingWithoutFaultsOrWithReversedBounds) {
    const std::vector faults{peak(300.0, 5.0, 2.0)};
    EXPECT_TRUE(equalise({}).filters.empty());
    EXPECT_TRUE(equalise(faults, {.freq_min = 5000.0, .freq_max = 100.0}).filters.empty());
    EXPECT_TRUE(equalise(faults, {.gain_min = 3.0, .gain_max = -3.0}).filters.empty());
    EXPECT_FALSE(run_auto_eq({}, {}, {}, fs)->converged);

    const StopToken stop;
    stop.raise();
    EXPECT_FALSE(run_auto_eq(levels_of({}), levels_of(faults), {}, fs, stop));
}

TEST(AutoEq, CapsTheBoostItAsksForWithASoftKnee) {
    const Curve dips{{100.0, -10.0}, {200.0, -5.0}, {400.0, -5.7}, {800.0, 9.0}, {30000.0, -3.0}};
    const auto_eq::Problem problem(make_curve(curve_frequencies(dips), Signal(5, 0.0)), dips, {}, 96000.0);
    const double expected_db[] = {6.0, 4.8889, 5.8125, -6.0, 0.0};
    for (std::size_t i = 0; i < dips.size(); ++i) {
        EXPECT_NEAR(problem.desired[i], expected_db[i], 1e-4);
    }
}

TEST(AutoEq, TheShortcutForANudgedBandGivesTheTrueLoss) {
    const auto_eq::Problem problem(levels_of({}), levels_of({peak(300.0, 5.0, 2.0)}), {}, fs);
    std::vector<auto_eq::Band> bands{{.freq = {300.0}, .q = {4.0}, .gain_db = {5.0}},
                                     {.freq = {320.0}, .q = {1.0}, .gain_db = {-3.0}}};
    auto_eq::Loss loss(problem, bands);
    bands[0].freq.value += 0.01;
    bands[0].gain_db.value += 0.001;
    EXPECT_NEAR(loss.value_with(0, bands[0]), auto_eq::Loss(problem, bands).value(), 1e-10);
}

TEST(AutoEqJob, TakesATargetPassOnlyWhenItHelpsAndFits) {
    const IIRFilter pass = high_pass(FilterType::LinkwitzRiley, 200.0, 4);
    AutoEqParams params;
    params.target_curve_config.filters = {pass};
    const AutoEqJobData job = job_for({}, params);
    EXPECT_EQ(job.target_passes, std::vector{pass});
    EXPECT_EQ(job.params.max_filters, 8);

    const AutoEqJobData rolled_off = job_for({pass}, params);
    EXPECT_TRUE(rolled_off.target_passes.empty());
    EXPECT_NEAR(rolled_off.target.back().value, 0.0, 0.02) << "the stop band must not set the level";
    params.max_filters = 3;
    EXPECT_TRUE(job_for({}, params).target_passes.empty());
}

TEST(AutoEqJob, SurvivesAZeroAndLevelsOnItsReference) {
    Curve response = magnitude_spectrum(impulse_through({}), fs, 0);
    response[0].value = 0.0;
    const Curve louder = magnitude_spectrum(impulse_through({}, 0, 10.0), fs, 0);
    const AutoEqJobData job = run_auto_eq_job(response, louder, {}, fs).value();
    EXPECT_TRUE(all_finite(curve_values(job.response)));
    EXPECT_NEAR(job.target[100].value, 20.0, 1e-6);
}

TEST(AutoEqJob, LockedFiltersTakeASlotEach) {
    const std::vector<IIRFilter> filters{{.locked = true}, {.locked = true, .include_in_optimization = true}, {}};
    EXPECT_EQ(auto_eq_params_for_free_slots({}, filters).max_filters, 10);
    EXPECT_EQ(auto_eq_params_for_free_slots({.max_filters = 1}, filters).max_filters, 0);
    EXPECT_EQ(locked_optimised_filters(filters), std::vector{filters[1]});
}

} // namespace
} // namespace korvel::dsp::design_fixtures
