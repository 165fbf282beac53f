#include "app/filters/auto_eq_fields.h"
#include "app/filters/auto_eq_rules.h"
#include "app/filters/correction_rules.h"
#include "app/filters/crossover_fields.h"
#include "app/filters/crossover_rules.h"
#include "app/filters/tap_limits.h"
#include "base/format.h"
#include "dsp/design/crossover_fir.h"
#include "dsp/design/tests/support/design_fixtures.h"
#include "project/new_project.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::app {
namespace {

using namespace dsp::design_fixtures;
using enum dsp::FilterType;
using dsp::IIRFilter;
using dsp::PassType;
using project::CrossoverSide;

project::Project amplifier_project(project::FirPosition position) {
    return project::new_project(project::HypexFusionAmp{project::DeviceModel::FA123, position}, {});
}

TEST(TapLimits, OnlyTheFirThatAnAmplifierRunsHasAFixedTotal) {
    const project::Project at_outputs = amplifier_project(project::FirPosition::Output);
    const project::Project at_input = amplifier_project(project::FirPosition::Input);
    const TapLimits out = driver_tap_limits(at_outputs);
    EXPECT_EQ(out.with_taps({}, 10), (FirLength{16, 1484}));
    EXPECT_EQ(out.with_taps({}, 2000), (FirLength{1500, 0}));
    EXPECT_EQ(out.with_padding({}, 1490), (FirLength{16, 1484}));
    EXPECT_EQ(out.with_padding({}, 0), (FirLength{1500, 0}));
    EXPECT_EQ(global_tap_limits(at_input).with_taps({}, 4000), (FirLength{4000, 500}));

    for (const TapLimits free : {driver_tap_limits(at_input), global_tap_limits(at_outputs)}) {
        EXPECT_EQ(free.with_taps({512, 7}, 100000), (FirLength{65536, 7}));
        // The FIR that the amplifier leaves out keeps the 16 taps that its new project gives it.
        EXPECT_EQ(free.with_taps({512, 7}, 1), (FirLength{16, 7}));
        EXPECT_EQ(free.with_padding({512, 7}, 9), (FirLength{512, 9}));
    }
    EXPECT_EQ(driver_tap_limits(project::Project{}).with_taps({512, 7}, 1), (FirLength{32, 7}));
    EXPECT_EQ(own_taps_range(12), (ValueRange{12, 12}));
}

TEST(IirRules, TheBudgetBoundsTheOrder) {
    const struct {
        dsp::FilterType type;
        BiquadBudget remaining;
        std::uint32_t lowest, affordable;
    } cases[] = {{Butterworth, {}, 1, 32}, {LinkwitzRiley, {}, 2, 32}, {Bessel, {}, 1, 24},
                 {Butterworth, 15, 1, 30}, {LinkwitzRiley, 15, 2, 14}, {Bessel, 15, 2, 24},
                 {Butterworth, 1, 1, 2},   {LinkwitzRiley, 1, 2, 2},   {Bessel, 0, 2, 2}};
    for (const auto& [type, remaining, lowest, affordable] : cases) {
        const OrderLimits limits = order_limits(type, remaining);
        EXPECT_EQ(std::pair(limits.lowest, limits.affordable), std::pair(lowest, affordable)) << int(type);
    }
}

TEST(IirRules, AListOverItsBudgetLeavesNothingAndKeepsItsOrders) {
    IIRFilter filter = low_pass(LinkwitzRiley, 100, 8);
    EXPECT_EQ(biquads_left_for(filter, 20, 15), 3u);
    EXPECT_EQ(biquads_left_for(filter, 40, 15), 0u);
    EXPECT_FALSE(mend_order(filter, 0));

    filter = low_pass(Bessel, 100, 1);
    EXPECT_FALSE(mend_order(filter, std::nullopt));
    EXPECT_TRUE(mend_order(filter, 5));
    EXPECT_EQ(filter.order, 2u);
}

TEST(IirRules, ANewTypeGetsWhatItNeedsToBeHeard) {
    IIRFilter filter = high_pass(Butterworth, 100, 3);
    set_filter_type(filter, LinkwitzRiley, std::nullopt);
    EXPECT_EQ(filter, high_pass(LinkwitzRiley, 100, 4));
    set_filter_type(filter, Peq, std::nullopt);
    EXPECT_EQ(std::pair(filter.pass_type, filter.gain_db), std::pair(PassType::Peak, 6.0));
    filter.gain_db = -3;
    set_filter_type(filter, LowShelf, std::nullopt);
    EXPECT_EQ(filter.gain_db, -3);
    set_filter_type(filter, Bessel, std::nullopt);
    EXPECT_EQ(filter.pass_type, PassType::LowPass);

    // Evening the order out must not take a biquad that is not there.
    filter = low_pass(Butterworth, 100, 3);
    ASSERT_TRUE(type_fits_budget(filter, LinkwitzRiley, 3));
    set_filter_type(filter, LinkwitzRiley, 3);
    EXPECT_EQ(filter.order, 2u);
}

TEST(IirRules, AGainEditKeepsTheWidthThatIsShown) {
    using enum dsp::QConvention;
    for (const auto& [convention, q] :
         {std::pair{Cookbook, 1.0}, {Octaves, 1.0}, {Peak, std::pow(10, -0.15)}, {Classic, std::pow(10, 0.75)}}) {
        IIRFilter filter = peak(1000, 12, 1);
        set_filter_gain(filter, -18, convention);
        EXPECT_NEAR(filter.q, q, 1e-12);
    }
}

TEST(AutoEqRules, LockedFiltersCountOnceButTakeAllTheirBiquads) {
    std::vector<IIRFilter> filters{peak(100, 3, 1), peak(200, 3, 1), low_pass(Butterworth, 900, 4),
                                   low_pass(LinkwitzRiley, 900, 32)};
    filters[0].locked = filters[1].locked = filters[2].locked = true;
    EXPECT_EQ(max_filters_cap(filters, 15), 14u);
    EXPECT_EQ(max_filters_cap(filters, std::nullopt), 30u);
    filters[3].locked = true;
    EXPECT_EQ(max_filters_cap(filters, 15), 4u);
}

TEST(AutoEqRules, AnEditAndTheRunsItAsksForAreReturnedForTheCommitAndRaiseNothingThemselves) {
    using Kind = project::AutoEqAsk::Kind;
    const auto asked = [](Kind kind) { return project::Change::auto_eq({.kind = kind}); };
    struct Case {
        const char* name;
        engine::AutoEqRequest request;
        double freq_max_hz;
        bool auto_generate;
        project::Change changed;
        bool refused;
    };
    const Case cases[] = {
        {"filters edited", {.changed = true}, 20000, false, project::Change::Filters, false},
        {"a run asked for", {.regenerate_now = true}, 20000, false, asked(Kind::Now), false},
        {"a run in an empty band", {.regenerate_now = true}, 10, false, project::Change::None, true},
        {"filters edited, run refused",
         {.changed = true, .regenerate_now = true},
         10,
         false,
         project::Change::Filters,
         true},
        {"a run after settling, generating by itself",
         {.changed = true, .regenerate_after_settling = true},
         20000,
         true,
         project::Change::Filters | asked(Kind::AfterSettling),
         false},
        {"a run after settling, not generating by itself",
         {.regenerate_after_settling = true},
         20000,
         false,
         project::Change::None,
         false},
        {"a run at once wins over one after settling",
         {.regenerate_now = true, .regenerate_after_settling = true},
         20000,
         true,
         asked(Kind::Now),
         false},
        {"a cancel wins over both",
         {.regenerate_now = true, .regenerate_after_settling = true, .cancel = true},
         20000,
         true,
         asked(Kind::Cancel),
         false},
    };
    for (const Case& edit : cases) {
        SCOPED_TRACE(edit.name);
        project::Project project = amplifier_project(project::FirPosition::Output);
        project.auto_eq.params.freq_min = 20;
        project.auto_eq.params.freq_max = edit.freq_max_hz;
        project.auto_eq.params.auto_generate = edit.auto_generate;
        project.need_update = false;
        const IirRequestOutcome outcome = apply_iir_request(project, FilterSubject{}, edit.request);
        EXPECT_EQ(outcome.changed, edit.changed);
        EXPECT_EQ(outcome.refusal.has_value(), edit.refused);
        EXPECT_FALSE(project.need_update);
    }
}

TEST(CorrectionRules, TheGuardSpeaksOnlyWhenItActed) {
    EXPECT_FALSE(phase_guard_message(std::nullopt, 2));
    EXPECT_FALSE(phase_guard_message(dsp::PhaseCorrectionApplied{false, 20, 20000}, 2));
    EXPECT_EQ(phase_guard_message(dsp::PhaseCorrectionApplied{true, 187.4, 20000}, 2),
              "Guard limited the phase correction to 187-20000 Hz.");
    EXPECT_EQ(
        phase_guard_message(dsp::PhaseCorrectionSuppressed{3.46}, 2),
        "Phase correction not applied: the guard could not keep the magnitude within 2.0 dB (best attempt: 3.5 dB).");
}

TEST(CrossoverLinks, TheViewOffersEveryOtherDriverUnlessItsOtherSideIsLinked) {
    project::Project project = amplifier_project(project::FirPosition::Output);
    project.speakers[0].has_lp_filter = true;
    const LinkAction with_both[] = {LinkWith{1}, LinkWith{2}};
    EXPECT_TRUE(apply_crossover_link_actions(project, {0, CrossoverSide::Lp}, with_both));
    EXPECT_EQ(build_crossover_link_view(project, {0, CrossoverSide::Lp}).linked_long,
              "Driver 2 (high-pass), Driver 3 (high-pass)");

    const CrossoverLinkView view = build_crossover_link_view(project, {1, CrossoverSide::Hp});
    EXPECT_EQ(view.linked_short, "Driver 1 (LP), Driver 3 (HP)");
    ASSERT_EQ(view.candidates.size(), 2u);
    EXPECT_TRUE(view.candidates[0].linked && !view.candidates[0].mixes_sides);
    EXPECT_TRUE(!view.candidates[1].linked && view.candidates[1].mixes_sides);
}

/// The rule against the design itself: a Kaiser β acts exactly where two of them give two filters.
TEST(CrossoverRules, TheKaiserBetaActsWhereTheDesignWindowsTheFilter) {
    using enum dsp::CrossoverType;
    struct Case {
        dsp::CrossoverType type;
        double causality;
        bool acts;
    };
    const Case cases[] = {
        {Brickwall, 0, true},         {Brickwall, 0.5, true},      {Brickwall, 1, true},      {LinkwitzRiley, 0, true},
        {LinkwitzRiley, 0.01, false}, {LinkwitzRiley, 0.5, false}, {LinkwitzRiley, 1, false}, {Butterworth, 0, true},
        {Butterworth, 0.5, false},    {Butterworth, 1, false},     {Bessel, 0, true},         {Bessel, 1, false},
    };
    project::Project project = amplifier_project(project::FirPosition::Output);
    for (const Case& c : cases) {
        SCOPED_TRACE(sformat("{} at causality {}", dsp::crossover_type_name(c.type), c.causality));
        for (const bool high_pass : {false, true}) {
            const project::CrossoverSlot slot{0, high_pass ? CrossoverSide::Hp : CrossoverSide::Lp};
            project.speakers[0].crossover(slot.side) = {
                .type_index = c.type, .freq = 2000, .order = 4, .kaiser_beta = 4, .causality = c.causality};
            EXPECT_EQ(kaiser_beta_acts(project, slot), c.acts);
            const auto design = [&](double beta) {
                return dsp::design_causal_crossover_fir(c.type, 4, high_pass, 512, 2000, beta, c.causality, fs);
            };
            EXPECT_EQ(design(4) != design(14), c.acts);
        }
    }
}

TEST(CrossoverRules, AKaiserBetaSharedWithAFilterThatItShapesActs) {
    using project::LinkSetting;
    project::Project project = amplifier_project(project::FirPosition::Output);
    project.speakers[0].has_lp_filter = true;
    const project::CrossoverSlot low_pass{0, CrossoverSide::Lp};
    const LinkAction link[] = {LinkWith{1}, ShareSetting{LinkSetting::Causality, false}};
    ASSERT_TRUE(apply_crossover_link_actions(project, low_pass, link));
    dsp::CrossoverSettings& own = project.speakers[0].lp;
    dsp::CrossoverSettings& other = project.speakers[1].hp;
    own.type_index = other.type_index = dsp::CrossoverType::LinkwitzRiley;
    own.causality = 1;
    other.causality = 0;
    EXPECT_TRUE(kaiser_beta_acts(project, low_pass));

    // A shared causality is the one set here, before the edit has spread to the other member.
    own.causality = 0;
    project::share_crossover_link_setting(project, low_pass, LinkSetting::Causality, true);
    own.causality = 0.5;
    EXPECT_FALSE(kaiser_beta_acts(project, low_pass));

    project::share_crossover_link_setting(project, low_pass, LinkSetting::Slope, false);
    other.type_index = dsp::CrossoverType::Brickwall;
    EXPECT_TRUE(kaiser_beta_acts(project, low_pass));
    project::share_crossover_link_setting(project, low_pass, LinkSetting::KaiserBeta, false);
    EXPECT_FALSE(kaiser_beta_acts(project, low_pass));
}

} // namespace
} // namespace korvel::app

namespace korvel::app {
namespace {

/// Every pair of the Auto EQ's limits ("q_min" and "q_max", "freq_min_hz" and "freq_max_hz", ...), whatever is typed
/// into either end within its own range, keeps its low end below its high one, as the card and the assistant apply
/// them.
TEST(AutoEqNumbers, EveryPairOfLimitsKeepsItsOrderWhateverIsTyped) {
    std::size_t pairs = 0;
    for (const AutoEqNumber& low : auto_eq_numbers()) {
        const std::string key(low.key);
        const std::size_t at = key.find("_min");
        if (at == std::string::npos)
            continue;
        const AutoEqNumber& high = auto_eq_number(std::string(key).replace(at, 4, "_max"));
        ++pairs;
        const ValueRange range = high.tool_range(max_auto_eq_filters);
        for (const double typed : {-1e9, range.min - 1, range.min, 2.0, 20.0, 1000.0, range.max, range.max + 1, 1e9}) {
            for (const AutoEqNumber* typed_into : {&low, &high}) {
                SCOPED_TRACE(sformat("{} = {}", typed_into->key, typed));
                dsp::AutoEqParams params;
                typed_into->apply(params, typed_into->tool_range(max_auto_eq_filters).clamp(typed));
                EXPECT_LE(low.value(params), high.value(params));
                EXPECT_TRUE(low.tool_range(max_auto_eq_filters).contains(low.value(params)));
                EXPECT_TRUE(range.contains(high.value(params)));
            }
        }
    }
    EXPECT_EQ(pairs, 4u); // Gain, Q, the filters' band and the band judged.
}

/// Typed in English as a thousands separator, "2.000" is 2 Hz: the band's high end cannot fall below its low one.
TEST(AutoEqNumbers, AHighEndTypedBelowTheLowOnePushesItDown) {
    dsp::AutoEqParams params;
    auto_eq_number("freq_max_hz").apply(params, 2.0);
    EXPECT_EQ(params.freq_max, 11.0);
    EXPECT_EQ(params.freq_min, 10.0);
    auto_eq_number("freq_min_hz").apply(params, 500.0);
    EXPECT_EQ(params.freq_min, 500.0);
    EXPECT_EQ(params.freq_max, 501.0);
}

} // namespace
} // namespace korvel::app
