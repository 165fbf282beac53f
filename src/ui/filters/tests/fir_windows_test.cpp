#include "app/filters/subject.h"
#include "app/filters/tap_limits.h"
#include "app/project_files/saving.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/file/project_file.h"
#include "project/new_project.h"
#include "ui/filters/tests/support/filter_scenes.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

#include <string>
#include <tuple>

namespace korvel::ui {
namespace {

using namespace engine::fixtures;
using Kind = app::FilterWindowKind;

struct FirWindows : testing::Test, TestWindow {
    project::Project& project = app.project;

    void show(project::Project opened, app::FilterWindow shown) {
        open(std::move(opened));
        app::filter_window_flag(app.windows, shown) = true;
        frame();
    }

    static project::Project unlinked_two_way() {
        project::Project two = two_way();
        two.speakers[0].lp = {{.type_index = dsp::CrossoverType::Butterworth, .freq = 800, .order = 3}};
        two.crossover_links.clear();
        return two;
    }
};

TEST_F(FirWindows, ALinkedCrossoverIsTypedSavedAndSumsFlat) {
    show(unlinked_two_way(), {Kind::LowPass});
    use_window_titled("FIR LP Filter - Driver 1");
    choose("Linked to", "Driver 2 (HP)");
    key(gui::Key::Escape);
    enter("Cutoff", "2500,5");
    choose("Type", "Linkwitz-Riley");
    run_until_at_rest();

    ASSERT_TRUE(app::save_as_path(app.save_context(), app.folder / "two.kvl"));
    const project::Project saved = project::load_project_file(app.folder / "two.kvl")->project;
    const dsp::CrossoverSettings expected{.type_index = dsp::CrossoverType::LinkwitzRiley, .freq = 2500.5, .order = 4};
    EXPECT_EQ(saved.speakers[0].crossover(project::CrossoverSide::Lp), expected);
    EXPECT_EQ(saved.speakers[1].crossover(project::CrossoverSide::Hp), expected);
    for (double freq_hz = 30; freq_hz < 20000; freq_hz *= 1.1)
        ASSERT_NEAR(db_at(app.engine.totals().sum_resp_pts, freq_hz), 0, 0.1) << freq_hz;
}

TEST_F(FirWindows, AnOpenLockKeepsASettingToItsFilterUntilItIsClosed) {
    show(unlinked_two_way(), {Kind::LowPass});
    EXPECT_FALSE(has("🔒"));
    choose("Linked to", "Driver 2 (HP)");
    key(gui::Key::Escape);

    click("🔒", 1);
    enter("Cutoff", "900");
    EXPECT_EQ(project.speakers[1].hp.freq, 800);
    click("🔓");
    EXPECT_EQ(project.speakers[1].hp.freq, 900);

    choose("Linked to", "Unlink");
    EXPECT_TRUE(project.crossover_links.empty());
    EXPECT_EQ(control("Linked to").value, "Not linked");
}

TEST_F(FirWindows, TheKaiserBetaIsDisabledWhereItShapesNothingAndSaysWhy) {
    show(unlinked_two_way(), {Kind::LowPass});
    EXPECT_TRUE(control("Kaiser β").enabled);
    enter("Causality", "0.5");
    frame();
    EXPECT_FALSE(control("Kaiser β").enabled);
    hover(control("Kaiser β"));
    EXPECT_TRUE(shows("at this causality the filter is its prototype's own response"));

    choose("Type", "Brickwall");
    EXPECT_TRUE(control("Kaiser β").enabled);
    enter("Kaiser β", "12");
    EXPECT_EQ(project.speakers[0].lp.kaiser_beta, 12);
}

TEST_F(FirWindows, TapsAtTheFirLengthFollowIt) {
    show(two_way(), {Kind::LowPass});
    enter("Taps", "300");
    EXPECT_EQ(project.speakers[0].lp.n_taps, 300u);
    enter("Taps", "5000");
    EXPECT_EQ(project.speakers[0].lp.n_taps, 0u);
    EXPECT_EQ(control("Taps").value, "1024");
}

// A cut with too few taps for its frequency falls far above it: the window says so, and how many taps would do.
TEST_F(FirWindows, ACutTooLowForItsTapsSaysHowManyItNeeds) {
    const ScopeExit english([] { set_language(Language::English); });
    project::Project low = unlinked_two_way();
    low.speakers[0].lp = {{.type_index = dsp::CrossoverType::Brickwall, .freq = 80}};
    show(low, {Kind::LowPass});
    EXPECT_TRUE(
        shows("At 80 Hz this crossover needs at least 1643 taps at 48000 Hz: with 1024 (a resolution of 47 Hz)"));
    EXPECT_TRUE(shows("Lengthen the driver's FIR to 1643 taps or more, or use an IIR filter for this crossover."));

    project.n_taps = 4096;
    enter("Taps", "512");
    EXPECT_TRUE(shows("with 512 (a resolution of 94 Hz), its slope cannot be steep"));
    EXPECT_TRUE(shows("Raise its Taps to 1643 or more"));
    // Its own 512 would stay in a longer FIR: both are named.
    project.n_taps = 1024;
    frame();
    EXPECT_TRUE(shows("Raise its Taps and the driver's FIR to 1643 or more"));
    project.n_taps = 4096;
    enter("Taps", "1642");
    EXPECT_TRUE(shows("with 1642"));
    enter("Taps", "1643");
    EXPECT_FALSE(shows("this crossover needs"));

    enter("Cutoff", "1");
    EXPECT_TRUE(shows("No FIR of this project can be that long: use an IIR filter for this crossover."));
    set_language(Language::French);
    frame();
    EXPECT_TRUE(shows("À 1 Hz, cette coupure demande au moins 131319 taps à 48000 Hz"));
    EXPECT_THAT(clipped_labels(), testing::IsEmpty());
}

// A short cut's slope spreads into its stop band: above a low-pass's cutoff, below a high-pass's.
TEST_F(FirWindows, AShortCutSaysOnWhichSideOfItsCutoffItsSlopeFalls) {
    const ScopeExit english([] { set_language(Language::English); });
    project::Project short_cuts = unlinked_two_way();
    short_cuts.speakers[0].lp = {{.type_index = dsp::CrossoverType::Brickwall, .freq = 80}};
    short_cuts.speakers[1].hp = {{.type_index = dsp::CrossoverType::Brickwall, .freq = 80}};
    for (const auto& [shown, side, cote] : {std::tuple{app::FilterWindow{Kind::LowPass}, "above", "au-dessus"},
                                            std::tuple{app::FilterWindow{Kind::HighPass, 1}, "below", "en dessous"}}) {
        SCOPED_TRACE(side);
        set_language(Language::English);
        show(short_cuts, shown);
        EXPECT_TRUE(shows(std::string("its slope cannot be steep and falls well ") + side + " its cutoff"));
        set_language(Language::French);
        frame();
        EXPECT_TRUE(shows(std::string("sa pente ne peut pas être raide et tombe bien ") + cote + " de sa coupure"));
        app::filter_window_flag(app.windows, shown) = false;
    }
}

TEST_F(FirWindows, TapsSayWhatTheyKeepWhenTypedBelowTheLeast) {
    show(two_way(), {Kind::LowPass});
    click(control("Taps"));
    key(gui::Key::A, {.ctrl = true});
    type("7");
    const auto least = static_cast<std::size_t>(app::own_taps_range(app::fir_taps(project, {0})).min);
    EXPECT_TRUE(has(sformat("At least {}", least)));
    key(gui::Key::Enter);
    frame();
    EXPECT_EQ(project.speakers[0].lp.n_taps, least);
    EXPECT_EQ(control("Taps").value, sformat("{}", least));
}

TEST_F(FirWindows, ACutoffTypedAboveNyquistSaysWhereItStops) {
    const ScopeExit english([] { set_language(Language::English); });
    for (const auto& [language, note] :
         {std::tuple{Language::English, "At most"}, std::tuple{Language::French, "Au plus"}}) {
        SCOPED_TRACE(note);
        set_language(language);
        show(two_way(), {Kind::LowPass});
        const double nyquist = project.sample_rate() / 2.0;
        click(control(tr("Cutoff:", "Coupure\u00a0:")));
        key(gui::Key::A, {.ctrl = true});
        type(sformat("{}", 2 * nyquist));
        EXPECT_TRUE(has(sformat("{} {} Hz", note, nyquist)));
        key(gui::Key::Enter);
        frame();
        EXPECT_EQ(project.speakers[0].lp.freq, nyquist);
    }
}

TEST_F(FirWindows, AWindowComesBackWithItsFilterAndUndoesFromItsOwnKeyboard) {
    show(two_way(), {Kind::HighPass, 1});
    enter("Cutoff", "3000");
    run_until_at_rest();
    EXPECT_EQ(app.graphs.focused_filter_window, (app::FilterWindow{Kind::HighPass, 1}));
    key(gui::Key::Z, {.ctrl = true});
    run_until_at_rest();
    EXPECT_EQ(control("Cutoff").value, "2000 Hz");

    project.speakers[1].has_hp_filter = false;
    frame();
    EXPECT_EQ(window_titles().size(), 1u);
    EXPECT_FALSE(app.graphs.focused_filter_window);
    project.speakers[1].has_hp_filter = true;
    frame();
    use_window_titled("FIR HP Filter - Driver 2");
    key(gui::Key::W, {.ctrl = true});
    EXPECT_FALSE(app.windows.hp_wins_open[1]);
}

TEST_F(FirWindows, ACorrectionIsEditedAndItsCardsFollowTheCalculationOrder) {
    project::Project corrected = two_way();
    corrected.speakers[0].has_corr_filter = true;
    show(corrected, {Kind::Correction});
    const dsp::COR& cor = project.speakers[0].cor;

    enter("Strength", "40");
    choose("Reference (Magnitude)", "Predicted In-Room, revised");
    choose("Resolution (Magnitude)", "1/3 octave");
    enter("Frequency Range", "30000");
    EXPECT_EQ(cor.strength, 0.4);
    EXPECT_TRUE(cor.use_predicted_in_room_revised);
    EXPECT_EQ(cor.or_index, 4u);
    EXPECT_EQ(std::pair(cor.f_min, cor.f_max), std::pair(20000.0, 20001.0));

    EXPECT_FALSE(control("Intensity").enabled);
    EXPECT_LT(find("Strength").rect.top(), find("Intensity").rect.top());
    drag(find("Phase"), {-5, 8});
    EXPECT_EQ(cor.calculation_order, dsp::standard_calculation_order);
    drag(find("Phase").rect.center(), find("IIR").rect.at(gui::anchor::right));
    using enum dsp::Stage;
    EXPECT_EQ(cor.calculation_order, (dsp::CalculationOrder{Iir, Phase, Magnitude}));
    EXPECT_GT(find("Strength").rect.top(), find("Intensity").rect.top());
}

TEST_F(FirWindows, ConfigureOpensTheTargetThatTheCorrectionFollows) {
    project::Project corrected = two_way();
    corrected.speakers[1].has_corr_filter = corrected.speakers[1].cor.phase_enabled = true;
    show(corrected, {Kind::Correction, 1});
    const gui::Id correction = window_in_use();
    const auto configure = [&](std::size_t nth) {
        use_window(correction);
        click("Configure", nth);
        return window_options().title;
    };
    EXPECT_EQ(configure(0), "Target Curve - FIR Correction - Driver 2");
    EXPECT_EQ(configure(1), "Phase Target - System");
    use_window(correction);
    choose("Target (Phase)", "Its own");
    EXPECT_EQ(configure(1), "Phase Target - Driver 2");
    configure(0);
    EXPECT_EQ(window_titles().size(), 5u);
}

TEST_F(FirWindows, AtAnAmplifiersInputTapsAndPaddingMake4500) {
    project::Project amplified = project::new_project(project::HypexFusionAmp{}, {});
    amplified.has_global_corr_filter = true;
    show(amplified, {Kind::GlobalCorrection});
    enter("FIR Taps", "4000");
    EXPECT_EQ(control("Export padding").value, "500");
    enter("Export padding", "4490");
    EXPECT_EQ(std::pair(project.global_fir_n_taps, project.global_cor.pad_taps), std::pair(16u, 4484u));
}

TEST_F(FirWindows, ACrossoversFieldsStandInOneColumnOverBothCards) {
    const ScopeExit english([] { set_language(Language::English); });
    show(unlinked_two_way(), {Kind::LowPass});
    use_window_titled("FIR LP Filter - Driver 1");
    for (const Language language : {Language::English, Language::French}) {
        set_language(language);
        run_until_at_rest();
        const gui::Rect cutoff = control(tr("Cutoff:", "Coupure\u00a0:")).rect;
        const gui::Rect final_window = control(tr("Final window β:", "β fenêtre finale\u00a0:")).rect;
        EXPECT_EQ(std::pair(cutoff.min.x, cutoff.max.x), std::pair(final_window.min.x, final_window.max.x));
    }
}

TEST_F(FirWindows, NoWindowClipsATextOrChangesTheProjectInEitherLanguage) {
    const ScopeExit english([] { set_language(Language::English); });
    project::Project crowded = filtered_loudspeaker();
    crowded.iir_q_platform = project::IirQPlatform::Octaves;
    crowded.speakers[0].file_name = "The left woofer of the second prototype, in the larger box";
    open(crowded);
    app.settings.show_fir_manual_delay_compensation = true;
    const project::Project before = project;
    open_all_filter_windows(app.windows);
    for (const Language language : {Language::English, Language::French}) {
        set_language(language);
        run_until_at_rest();
        const std::vector<std::string> titles = window_titles();
        ASSERT_EQ(titles.size(), 14u);
        for (const std::string& title : std::span(titles).subspan(1)) {
            use_window_titled(title);
            if (!window_options().fit_height)
                resize(window_options().min_size);
            EXPECT_EQ(clipped_labels(), std::vector<std::string>()) << title;
        }
    }
    EXPECT_TRUE(project.settings() == before.settings() && eq_driver_records(project.speakers, before.speakers));
}

} // namespace
} // namespace korvel::ui
