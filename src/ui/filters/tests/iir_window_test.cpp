#include "app/commit.h"
#include "app/history/undo.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "dsp/design/tests/support/design_fixtures.h"
#include "engine/tests/support/loudspeakers.h"
#include "gui/widgets/choices.h"
#include "project/new_project.h"
#include "ui/tests/support/test_window.h"

#include <gtest/gtest.h>

namespace korvel::ui {
namespace {

using namespace dsp::design_fixtures;
using namespace engine::fixtures;
using enum dsp::FilterType;
using Filters = std::vector<dsp::IIRFilter>;

struct IirWindow : testing::Test, TestWindow {
    project::Project& project = app.project;

    void show(project::Project opened, Filters filters) {
        opened.speakers[0].iir_filters = {std::move(filters), true};
        open(std::move(opened));
        app.windows.iir_wins_open[0] = true;
        frame();
    }

    /// The Auto tab of a driver with a peak of 4 dB.
    void show_auto_eq() {
        show(loudspeaker({driver_at(0, impulse_through({peak(1000, 4, 2)}, 100))}), {});
        click("Auto");
        run_until_at_rest();
    }

    /// Starts a run and returns before any frame could land its result.
    void start_run() {
        (void)app.engine.ask_auto_eq({.kind = project::AutoEqAsk::Kind::Now, .driver = 0}, app.clock.now());
        project::ComputedWork work = app.engine.step(app::commit_frame(app.commit_context()));
        EXPECT_EQ(work.auto_eq, project::AutoEqLanding{});
        app::land_computed_work(app.commit_context(), std::move(work));
        ASSERT_TRUE(app.engine.auto_eq().is_running({0}));
    }

    Filters& manual() { return project.speakers[0].iir_filters.filters; }
    dsp::AutoEqFilters& auto_eq() { return project.speakers[0].auto_eq; }
    static project::Project amplifier() { return project::new_project(project::HypexFusionAmp{}, {}); }
};

TEST_F(IirWindow, APeakIsShownAndTypedInTheProjectsConvention) {
    show(two_way(), {peak(1000, 12, 1)});
    EXPECT_EQ(control("Q").value, "1.000");
    project.iir_q_platform = project::IirQPlatform::Octaves;
    frame();
    EXPECT_EQ(control("BW").value, "1.388 oct");
    project.iir_q_platform = project::IirQPlatform::PeakQ;
    frame();
    EXPECT_EQ(control("Q").value, "1.995");

    enter("Gain", "18");
    EXPECT_EQ(control("Q").value, "1.995");
    enter("Q", "4");
    EXPECT_NEAR(manual()[0].q, 4 / std::pow(10, 0.45), 1e-12);
}

/// The width that a combo box needs to show each text whole, as the layout of a window measures it.
std::vector<float> combo_widths_needed(const std::vector<std::string>& texts) {
    std::vector<float> widths;
    gui::Driver measure([&](gui::Ui& ui) {
        widths.clear();
        for (const std::string& text : texts)
            widths.push_back(gui::combo_box_width(ui, text));
    });
    return widths;
}

TEST_F(IirWindow, ShowsEveryChoiceOfAFilterRowWholeInBothLanguages) {
    const ScopeExit english([] { set_language(Language::English); });
    Filters every_kind;
    for (auto type = Butterworth; type <= AsymHighShelf; type = dsp::FilterType(std::to_underlying(type) + 1))
        every_kind.push_back({.filter_type = type});
    every_kind.push_back(high_pass(LinkwitzRiley, 80, 4));
    show(two_way(), every_kind);
    for (const Language language : {Language::English, Language::French}) {
        set_language(language);
        frame();
        std::vector<gui::Widget> combos;
        std::ranges::copy_if(widgets(), std::back_inserter(combos),
                             [](const gui::Widget& widget) { return widget.role == gui::Role::Combo; });
        ASSERT_GE(combos.size(), every_kind.size());
        use_window_titled(language == Language::French ? "Filtres IIR - HP 1" : "IIR Filters - Driver 1");
        for (const std::string& label : clipped_labels())
            ADD_FAILURE() << label << " is clipped";
        std::vector<std::string> shown;
        std::ranges::transform(combos, std::back_inserter(shown), &gui::Widget::value);
        const std::vector<float> needed = combo_widths_needed(shown);
        for (std::size_t i = 0; i < combos.size(); ++i) {
            EXPECT_GE(combos[i].rect.width() + 0.5f, needed[i])
                << shown[i] << " is cut in " << (language == Language::French ? "French" : "English");
        }
    }
}

TEST_F(IirWindow, AListOverItsBudgetIsLeftAloneAndCannotGrow) {
    const Filters sixteen{high_pass(LinkwitzRiley, 80, 8), low_pass(Butterworth, 2000, 14), peak(300, -2, 1)};
    show(amplifier(), sixteen);
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(manual(), sixteen);
    EXPECT_FALSE(app::can_undo(app.history, app.edits));
    EXPECT_TRUE(has("Biquads: 16/15"));
    EXPECT_FALSE(find("+ Add Filter").enabled);

    click("PEQ");
    EXPECT_FALSE(find("Low-shelf").enabled);
    key(gui::Key::Escape);
    enter("Order", "12");
    EXPECT_EQ(manual()[0].order, 6u);
    EXPECT_TRUE(has("Biquads: 14/15"));
    EXPECT_TRUE(find("+ Add Filter").enabled);
}

TEST_F(IirWindow, TheListIsBuiltSortedClearedAndCloned) {
    show(two_way(), {peak(3000, 1, 1), peak(1000, 2, 1)});
    EXPECT_FALSE(shows("Biquads"));
    click("+ Add Filter");
    choose("PEQ", "Linkwitz-Riley", 2);
    enter("Order", "5");
    click("Sort by Frequency");
    ASSERT_EQ(manual().size(), 3u);
    EXPECT_EQ(manual()[0], peak(1000, 2, 1));
    EXPECT_EQ(std::pair(manual()[1].filter_type, manual()[1].order), std::pair(LinkwitzRiley, 6u));
    EXPECT_FALSE(find("Sort by Frequency").enabled);

    click("❌", 1);
    click("🔓", 1);
    click("Clear Filters");
    ASSERT_EQ(manual().size(), 1u);
    EXPECT_EQ(manual()[0].freq, 3000);

    auto_eq().filters = {peak(50, -1, 3)};
    click("Clone from Auto EQ");
    EXPECT_EQ(manual(), auto_eq().filters);
}

TEST_F(IirWindow, AutoEqFlattensAPeakAndKeepsLockedFilters) {
    show_auto_eq();
    click("+ Add Filter");
    click("🔓");
    const dsp::IIRFilter locked = auto_eq().filters.at(0);
    click("+ Add Filter");
    click("Generate Filters");
    run_until_at_rest();

    EXPECT_EQ(auto_eq().filters.back(), locked);
    const auto& response = app.engine.totals().sum_resp_pts;
    for (const double freq_hz : semitones(100, 10000))
        ASSERT_NEAR(db_at(response, freq_hz), 0, 0.5) << freq_hz;
}

TEST_F(IirWindow, AFreqMaxTypedBelowFreqMinLeavesABandToGenerateFiltersIn) {
    show_auto_eq();
    enter("Freq Min", "100");
    enter("Freq Max", "-5");
    run_until_at_rest();
    EXPECT_EQ(auto_eq().params.freq_max, 11);
    EXPECT_EQ(auto_eq().params.freq_min, 10);
    EXPECT_EQ(control("Freq Max:").value, "11.0 Hz") << "the field shows what was stored";
    EXPECT_EQ(control("Freq Min:").value, "10.0 Hz") << "pushed out of the way";
}

TEST_F(IirWindow, MaxFiltersSaysWhatItKeepsWhenTypedBeyondItsRange) {
    show_auto_eq();
    click(control("Max Filters:"));
    key(gui::Key::A, {.ctrl = true});
    type("9999");
    EXPECT_TRUE(has("At most 30"));
    key(gui::Key::Enter);
    run_until_at_rest();
    EXPECT_EQ(auto_eq().params.max_filters, 30u);
    EXPECT_EQ(control("Max Filters:").value, "30");
    EXPECT_TRUE(has("At most 30")) << "said until the field is edited again";
    click(control("Max Filters:"));
    EXPECT_FALSE(has("At most 30"));
}

TEST_F(IirWindow, AnEditOrAnUndoDropsTheRunThatIsUnderWay) {
    show_auto_eq();
    enter("Gain Max", "5");
    run_until_at_rest();

    start_run();
    auto_eq().params.gain_max = 4;
    run_until_at_rest();
    EXPECT_TRUE(auto_eq().filters.empty());

    start_run();
    ASSERT_TRUE(app::apply_undo(app.history_context()));
    run_until_at_rest();
    EXPECT_TRUE(auto_eq().filters.empty());
}

TEST_F(IirWindow, AnEditAsksForARunOnlyWithAutoGenerateAndCancelWithdrawsIt) {
    show_auto_eq();
    enter("Q Min", "12");
    EXPECT_EQ(auto_eq().params.q_max, 12);
    EXPECT_TRUE(app.engine.auto_eq().idle());

    enter("Q Min", "0.5");
    toggle("Auto-generate");
    run_until_at_rest();
    const Filters generated = auto_eq().filters;
    EXPECT_FALSE(generated.empty());

    toggle("Low-shelf");
    click("Cancel");
    EXPECT_TRUE(app.engine.auto_eq().idle());
    EXPECT_EQ(auto_eq().filters, generated);
}

TEST_F(IirWindow, TheGlobalListFiltersARoom) {
    project::Project living_room = room({pulse(100), pulse(140)});
    living_room.global_iir.enabled = true;
    open(living_room);
    app.windows.global_iir_win_open = true;
    frame();
    click("+ Add Filter");
    enter("Gain", "-6");
    run_until_at_rest();
    const auto& response = app.engine.totals().tot_spk.resp_pts;
    EXPECT_NEAR(db_at(response, 1000) - db_at(response, 18000), -6, 0.1);

    click("Auto");
    EXPECT_TRUE(has("Room modes"));
    EXPECT_TRUE(run_until([&] { return shows("No mode rings at least 25 % longer than the room"); }));
    // A room-mode filter takes its mode's Q, which Q Max leaves alone: both say so.
    hover(control("Q Max:"));
    EXPECT_TRUE(shows("The room-mode filters (Room modes) are not bounded by it: each takes its mode's own Q"));
    hover("Room modes");
    EXPECT_TRUE(shows("Its Q is the mode's own, from its frequency and decay: Q Max does not bound it."));
}

// Where no room mode is corrected, Q Max bounds every filter that the Auto EQ makes, and says no more.
TEST_F(IirWindow, QMaxNamesTheRoomModesOnlyWhereTheyAreCorrected) {
    show_auto_eq();
    hover(control("Q Max:"));
    EXPECT_TRUE(shows("Maximum Q factor (bandwidth) for Auto EQ filters"));
    EXPECT_FALSE(shows("room-mode"));
}

} // namespace
} // namespace korvel::ui
