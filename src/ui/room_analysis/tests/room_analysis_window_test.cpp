#include "acoustics/room/room_texts.h"
#include "agent/curves/room_analysis_report.h"
#include "base/scope_exit.h"
#include "engine/tests/support/loudspeakers.h"
#include "ui/room_analysis/room_analysis_window.h"
#include "ui/room_analysis/room_plots.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <regex>

namespace korvel::ui {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

/// A position: the direct sound, then noise that decays 60 dB in 0.4 s.
dsp::Signal seat(unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss;
    dsp::Signal ir(24000);
    ir[100] = 1.0;
    for (std::size_t i = 101; i < ir.size(); ++i)
        ir[i] =
            0.1 * std::exp(-6.9 * static_cast<double>(i - 100) / 48000.0 / 0.4) * gauss(random) + 1e-5 * gauss(random);
    return ir;
}

/// A seat cut `after_ms` after its direct sound.
dsp::Signal cut_seat(std::size_t after_ms) {
    dsp::Signal cut = seat(1);
    cut.resize(100 + after_ms * 48);
    return cut;
}

/// A diffuse decay without a direct sound.
dsp::Signal decay_alone() {
    std::mt19937 random(4);
    std::normal_distribution<double> gauss;
    dsp::Signal ir(24000);
    for (std::size_t i = 0; i < ir.size(); ++i)
        ir[i] = std::exp(-6.9 * static_cast<double>(i) / 48000.0 / 0.4) * gauss(random);
    return ir;
}

/// A room calibration of these positions, at 48 kHz.
project::Project room_of(std::vector<dsp::Signal> positions) {
    project::Project room = engine::fixtures::room(std::move(positions));
    for (project::Driver& driver : room.speakers)
        driver.init_fs = 48000;
    return room;
}

project::Project two_seats() {
    return room_of({seat(1), seat(2)});
}

/// Opens the room and its window, and waits for its analysis.
bool shows_the_analysis_of(TestWindow& korvel, project::Project room) {
    korvel.open(std::move(room));
    korvel.menu({"View", "Room Analysis"});
    korvel.use_window_titled("Room Analysis");
    return korvel.run_until(
        [&] { return korvel.app.engine.room_analysis.latest() && !korvel.app.engine.room_analysis.computing(); });
}

/// Opens the two seats and their window, and waits for their analysis.
bool shows_the_analysis_of_two_seats(TestWindow& korvel) {
    return shows_the_analysis_of(korvel, two_seats());
}

TEST(RoomAnalysisWindow, OpensFromTheViewMenuAndFitsItsSmallestSize) {
    TestWindow korvel({.size = {1200, 900}});
    korvel.open(engine::fixtures::two_way());
    korvel.menu({"View", "Room Analysis"}); // greyed outside a room calibration
    korvel.frame();
    EXPECT_FALSE(korvel.app.windows.room_analysis_open);
    korvel.key(gui::Key::Escape);

    korvel.open(two_seats());
    korvel.menu({"View", "Room Analysis"});
    korvel.use_window_titled("Room Analysis");
    EXPECT_TRUE(korvel.run_until([&] { return korvel.shows("Mean of the positions"); }));
    const std::pair<const char*, const char*> tabs[] = {{"Decay times", "Temps de décroissance"},
                                                        {"Clarity", "Clarté"},
                                                        {"Reflections", "Réflexions"},
                                                        {"Spread", "Dispersion"},
                                                        {"Modes", "Modes"},
                                                        {"Findings and room", "Constats et pièce"}};
    korvel.resize({1000, 700});
    for (const Language language : {Language::English, Language::French}) {
        set_language(language);
        korvel.frame();
        for (const auto& [english, french] : tabs) {
            korvel.click(tr(english, french));
            EXPECT_THAT(korvel.clipped_labels(), IsEmpty()) << english;
        }
    }
    set_language(Language::English);

    // Leaving room calibration closes it.
    korvel.open(engine::fixtures::two_way());
    EXPECT_FALSE(korvel.app.windows.room_analysis_open);
}

/// The texts of the window in use that write a real number with `mark` between its digits.
std::vector<std::string> numbers_with(const TestWindow& korvel, char mark) {
    const std::regex decimal(std::string("[0-9]\\") + mark + "[0-9]");
    std::vector<std::string> found;
    for (const gui::Widget& widget : korvel.widgets())
        for (const std::string* text : {&widget.label, &widget.value})
            if (widget.window == korvel.window_in_use() && std::regex_search(*text, decimal))
                found.push_back(*text);
    return found;
}

TEST(RoomAnalysisWindow, WritesItsNumbersWithTheDecimalMarkOfTheLanguage) {
    TestWindow korvel({.size = {1200, 900}});
    ASSERT_TRUE(shows_the_analysis_of_two_seats(korvel));
    const ScopeExit english([] { set_language(Language::English); });
    const std::pair<const char*, const char*> tabs[] = {
        {"Decay times", "Temps de décroissance"}, {"Reflections", "Réflexions"}, {"Modes", "Modes"}};
    for (const auto& [language, mark, other] :
         {std::tuple(Language::English, '.', ','), std::tuple(Language::French, ',', '.')}) {
        set_language(language);
        korvel.frame();
        for (const auto& [in_english, in_french] : tabs) {
            korvel.click(tr(in_english, in_french));
            korvel.frame();
            EXPECT_THAT(numbers_with(korvel, mark), testing::Not(IsEmpty())) << in_english;
            EXPECT_THAT(numbers_with(korvel, other), IsEmpty()) << in_english;
        }
    }
}

TEST(RoomAnalysisWindow, TheModesPlotNamesEachPositionsColourWithoutAPointerOverIt) {
    TestWindow korvel({.size = {1200, 900}});
    ASSERT_TRUE(shows_the_analysis_of_two_seats(korvel));
    korvel.click("Modes");
    korvel.hover("Modes"); // the tab, away from the plot
    korvel.frame();
    for (const acoustics::PositionAnalysis& position : korvel.app.engine.room_analysis.latest()->positions)
        EXPECT_TRUE(korvel.shows(position.name)) << position.name;
    EXPECT_TRUE(korvel.shows("Power average"));
}

TEST(RoomAnalysisWindow, TheModesTabPlotsEachPositionsDetailAndReadsItInDecibels) {
    const ScopeExit english([] { set_language(Language::English); });
    struct Case {
        Language language;
        const char* axis;
        std::string readout;
    };
    const Case cases[] = {
        {Language::English, "Detail [dB]", R"(^\d+\.\d Hz: -?\d+\.\d dB$)"},
        {Language::French, "Détail [dB]", std::string(R"(^\d+,\d Hz)") + "\u00a0" + R"(: -?\d+,\d dB$)"},
    };
    TestWindow korvel({.size = {1200, 1400}});
    ASSERT_TRUE(shows_the_analysis_of_two_seats(korvel));
    for (const acoustics::PositionAnalysis& position : korvel.app.engine.room_analysis.latest()->positions)
        ASSERT_TRUE(position.lf_detail_db) << position.name;
    korvel.click("Modes");
    for (const Case& c : cases) {
        set_language(c.language);
        korvel.frame();
        ASSERT_TRUE(korvel.shows(c.axis));
        korvel.move_to(korvel.find(c.axis).rect.at({0.5f, 0.5f}));
        korvel.frame();
        const auto widgets = korvel.widgets();
        const auto readout = std::ranges::find(widgets, gui::Id("plot_readout"), &gui::Widget::id);
        ASSERT_NE(readout, widgets.end()) << c.axis;
        EXPECT_TRUE(std::regex_search(readout->label, std::regex(c.readout))) << readout->label;
    }
}

/// What the cross-hair of a plot reads with the pointer at its middle.
std::string read_at_middle(TestWindow& korvel, std::string_view axis) {
    korvel.move_to(korvel.find(axis).rect.center());
    korvel.frame();
    const std::vector<gui::Widget> widgets = korvel.widgets();
    const auto readout = std::ranges::find(widgets, gui::Id("plot_readout"), &gui::Widget::id);
    return readout == widgets.end() ? "" : readout->label;
}

TEST(RoomAnalysisWindow, TheWheelScrollsTheWindowOverItsPlotsCtrlZoomsThemAndANewProjectShowsThemWhole) {
    TestWindow korvel({.size = {1000, 700}});
    ASSERT_TRUE(shows_the_analysis_of_two_seats(korvel));
    korvel.click("Modes");
    korvel.frame();
    const float top = korvel.find("Detail [dB]").rect.top();
    const std::string whole = read_at_middle(korvel, "Detail [dB]");
    ASSERT_FALSE(whole.empty());

    korvel.wheel({0, -3});
    const float scrolled_top = korvel.find("Detail [dB]").rect.top();
    EXPECT_LT(scrolled_top, top);
    EXPECT_EQ(read_at_middle(korvel, "Detail [dB]"), whole);

    // Ctrl and the wheel zoom a plot all the same, and the wheel turned sideways moves it: the window scrolls neither.
    for (const auto& [notches, held] :
         {std::pair{gui::Vec2{0, 2}, gui::Modifiers{.ctrl = true}}, std::pair{gui::Vec2{1, 0}, gui::Modifiers{}}}) {
        korvel.move_to(korvel.find("Detail [dB]").rect.at({0.2f, 0.3f}));
        korvel.hold(held);
        korvel.wheel(notches);
        korvel.hold({});
        EXPECT_EQ(korvel.find("Detail [dB]").rect.top(), scrolled_top);
        EXPECT_NE(read_at_middle(korvel, "Detail [dB]"), whole);
        korvel.double_click_at(korvel.find("Detail [dB]").rect.center());
        EXPECT_EQ(read_at_middle(korvel, "Detail [dB]"), whole);
    }

    korvel.drag(korvel.find("Detail [dB]"), {90, 60});
    EXPECT_NE(read_at_middle(korvel, "Detail [dB]"), whole);

    ASSERT_TRUE(shows_the_analysis_of(korvel, two_seats()));
    EXPECT_EQ(korvel.find("Detail [dB]").rect.top(), top);
    EXPECT_EQ(read_at_middle(korvel, "Detail [dB]"), whole);
}

TEST(RoomAnalysisWindow, GeometryEditsNameTheFindings) {
    TestWindow korvel;
    korvel.open(two_seats());
    korvel.app.windows.room_analysis_open = true;
    korvel.frame();
    korvel.use_window_titled("Room Analysis");
    EXPECT_TRUE(korvel.run_until([&] { return korvel.shows("Mean of the positions"); }));
    korvel.click("Findings and room");
    korvel.toggle("Room dimensions");
    korvel.run_until_at_rest();
    EXPECT_EQ(korvel.app.project.room_geometry.dimensions_m, (project::Triple{5.0, 4.0, 2.5}));
    korvel.enter("Length", "6.5");
    korvel.run_until_at_rest();
    EXPECT_EQ((*korvel.app.project.room_geometry.dimensions_m)[0], 6.5);
    EXPECT_TRUE(korvel.app.engine.room_analysis.is_of(acoustics::room_analysis_key(korvel.app.project)));

    // A height that no room has is refused with its reason, and the one before it stays.
    korvel.enter("Height", "-3");
    korvel.run_until_at_rest();
    EXPECT_EQ(korvel.app.project.room_geometry.dimensions_m, (project::Triple{6.5, 4.0, 2.5}));
    EXPECT_TRUE(korvel.shows("-3 m is outside the 0.05 to 50 m that a room's lengths may take."));
    // It stays in the language in use, whichever the user switches to while it shows.
    {
        const ScopeExit english([] { set_language(Language::English); });
        set_language(Language::French);
        korvel.frame();
        EXPECT_TRUE(korvel.shows("-3 m est hors de la plage de 0,05 à 50 m permise pour les longueurs d'une pièce."));
    }
    korvel.frame();
    EXPECT_TRUE(korvel.shows("-3 m is outside the 0.05 to 50 m that a room's lengths may take."));
    korvel.enter("Height", "2.8");
    korvel.run_until_at_rest();
    EXPECT_EQ((*korvel.app.project.room_geometry.dimensions_m)[2], 2.8);
    EXPECT_FALSE(korvel.shows("-3 m is outside"));
}

TEST(RoomAnalysisWindow, PositionLabelsSayWhyATimeIsMissing) {
    using acoustics::DecayStatus;
    acoustics::PositionAnalysis front{.name = "Front"}, back{.name = "Back"}, side{.name = "Side"};
    front.bands = {{.centre_hz = 500.0,
                    .margin_db = 52.4,
                    .decay = {{{DecayStatus::Valid, 0.5}, {DecayStatus::Valid, 1.0}, {DecayStatus::Valid, 1.2}}}}};
    back.bands = {{.centre_hz = 500.0,
                   .margin_db = 30.0,
                   .decay = {{{DecayStatus::Lengthened, 0.1},
                              {DecayStatus::ResponseEnds, 0, 30.0, 35.0, -25.0},
                              {DecayStatus::TooLittleRange, 0, 44.6, 45.0}}}}};
    const std::vector positions{front, back, side};
    EXPECT_THAT(decay_time_position_labels(positions, 500.0, acoustics::DecayMetric::T30),
                ElementsAre("Front: 1.20 s (the band 52 dB over the noise), curvature +20 %",
                            "Back: none: the band is 44.6 dB over the noise, 45 dB needed",
                            "Side: none: the response holds nothing in this band"));
    // A response cut in its decay has no noise to stand over: its time says how far down it ends.
    acoustics::PositionAnalysis cut = front;
    cut.bands.front().ends_in_decay = true;
    cut.bands.front().margin_db = 41.2;
    EXPECT_THAT(decay_time_position_labels(std::vector{cut}, 500.0, acoustics::DecayMetric::T20),
                ElementsAre("Front: 1.00 s (the response ends 41 dB down the decay curve, its decay beyond added "
                            "back from its late slope)"));
    // One whose samples sink into their rounding was not cut: the rounding took off what follows.
    cut.bands.front().rounded_away = true;
    EXPECT_THAT(decay_time_position_labels(std::vector{cut}, 500.0, acoustics::DecayMetric::T20),
                ElementsAre("Front: 1.00 s (the samples sink into their rounding 41 dB down the decay curve, what the "
                            "rounding took off added back)"));
    EXPECT_THAT(decay_time_position_labels(positions, 500.0, acoustics::DecayMetric::T20),
                ElementsAre("Front: 1.00 s (the band 52 dB over the noise)",
                            "Back: none: the response ends before the decay reaches -25 dB",
                            "Side: none: the response holds nothing in this band"));
    EXPECT_THAT(decay_time_position_labels(positions, 500.0, acoustics::DecayMetric::Edt),
                ElementsAre("Front: 0.50 s (the band 52 dB over the noise)",
                            "Back: 0.10 s, lengthened by the band filter (too short for its band)",
                            "Side: none: the response holds nothing in this band"));
}

TEST(RoomAnalysisWindow, DecayPlotDrawsEachPositionsOwnTimesAndBridgesNoBandWithout) {
    using acoustics::DecayStatus;
    acoustics::RoomAnalysis analysis;
    const std::array t20_s{0.41, 0.48, 0.46};
    const acoustics::DecayTime none{DecayStatus::ResponseEnds};
    for (std::size_t i = 0; i < t20_s.size(); ++i) {
        const acoustics::DecayTime t20{DecayStatus::Valid, t20_s[i]};
        analysis.positions.push_back({.name = sformat("Seat {}", i + 1),
                                      .bands = {{.centre_hz = 250.0, .decay = {{{}, t20, {}}}},
                                                {.centre_hz = 500.0, .decay = {{{}, none, {}}}},
                                                {.centre_hz = 1000.0, .decay = {{{}, t20, {}}}}}});
    }
    analysis.bands = {{250.0, {std::nullopt, acoustics::MeanDecay{0.45, 3}, std::nullopt}},
                      {500.0, {std::nullopt, std::nullopt, std::nullopt}},
                      {1000.0, {std::nullopt, acoustics::MeanDecay{0.45, 3}, std::nullopt}}};
    const DecaySeries series = decay_series(analysis, acoustics::DecayMetric::T20);
    ASSERT_EQ(series.positions.size(), 3U);
    for (std::size_t i = 0; i < t20_s.size(); ++i) {
        ASSERT_EQ(series.positions[i].size(), 3U);
        EXPECT_EQ(series.positions[i][0].y, t20_s[i]);
        EXPECT_EQ(series.positions[i][0].x, gui::frequency_axis_x(250.0));
        // The band without a time leaves a gap, where a line would read as a time between its neighbours'.
        EXPECT_TRUE(std::isnan(series.positions[i][1].y));
        EXPECT_EQ(series.positions[i][2].y, t20_s[i]);
    }
    ASSERT_EQ(series.mean.size(), 3U);
    EXPECT_EQ(series.mean[0].y, 0.45);
    EXPECT_TRUE(std::isnan(series.mean[1].y));
    EXPECT_EQ(series.mean[2].y, 0.45);
    const DecaySeries t30 = decay_series(analysis, acoustics::DecayMetric::T30);
    for (const gui::PlotPoint& point : t30.positions[0])
        EXPECT_TRUE(std::isnan(point.y));
}

/// The hall cut at 0.6 s: C50 and C80 at 250 Hz and 2 kHz, none at 500 Hz and 1 kHz between them, and a band with C50
/// and no C80. A band without the figure is a gap, where a line would read as a figure between its neighbours'.
TEST(RoomAnalysisWindow, ClarityPlotBridgesNoBandWithoutItsFigure) {
    acoustics::RoomAnalysis analysis;
    const acoustics::Clarity c250{.c50_db = -5.0, .c80_db = -1.9, .d50 = 0.24};
    const acoustics::Clarity c2000{.c50_db = -2.6, .c80_db = 0.4, .d50 = 0.36};
    const acoustics::Clarity c4000{.c50_db = -2.4, .d50 = 0.37};
    analysis.clarity = {{.centre_hz = 250.0, .mean = c250, .count = 1},
                        {.centre_hz = 500.0},
                        {.centre_hz = 1000.0},
                        {.centre_hz = 2000.0, .mean = c2000, .count = 1},
                        {.centre_hz = 4000.0, .mean = c4000, .count = 1}};
    const ClaritySeries series = clarity_series(analysis);
    ASSERT_EQ(series.c50.size(), 5U);
    ASSERT_EQ(series.c80.size(), 5U);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(series.c50[i].x, gui::frequency_axis_x(analysis.clarity[i].centre_hz));
        EXPECT_EQ(series.c80[i].x, series.c50[i].x);
    }
    EXPECT_EQ(series.c50[0].y, -5.0);
    EXPECT_EQ(series.c80[0].y, -1.9);
    for (const std::size_t gap : {1U, 2U}) {
        EXPECT_TRUE(std::isnan(series.c50[gap].y));
        EXPECT_TRUE(std::isnan(series.c80[gap].y));
    }
    EXPECT_EQ(series.c50[3].y, -2.6);
    EXPECT_EQ(series.c80[3].y, 0.4);
    EXPECT_EQ(series.c50[4].y, -2.4);
    EXPECT_TRUE(std::isnan(series.c80[4].y));
}

} // namespace
} // namespace korvel::ui

namespace korvel::ui {
namespace {

TEST(RoomAnalysisWindow, TheReflectionsAreHeadedByWhereTheyWereRead) {
    struct Case {
        std::size_t positions;
        const char* en;
        const char* fr;
    };
    for (const Case& c :
         {Case{1, "Reflections, read in the position's response", "Réflexions, lues dans la réponse de la position"},
          Case{2, "Reflections, read in the responses", "Réflexions, lues dans les réponses"}}) {
        TestWindow korvel({.size = {1200, 900}});
        std::vector<dsp::Signal> seats{cut_seat(65)};
        if (c.positions == 2)
            seats.push_back(decay_alone());
        ASSERT_TRUE(shows_the_analysis_of(korvel, room_of(seats)));
        const ScopeExit english([] { set_language(Language::English); });
        for (const Language language : {Language::English, Language::French}) {
            set_language(language);
            korvel.frame();
            korvel.click(tr("Reflections", "Réflexions"));
            ASSERT_TRUE(korvel.run_until([&] {
                return korvel.app.engine.room_analysis.latest() && !korvel.app.engine.room_analysis.computing();
            }));
            korvel.frame();
            EXPECT_TRUE(korvel.shows(language == Language::English ? c.en : c.fr)) << c.positions;
        }
    }
}

TEST(RoomAnalysisWindow, SaysWhyAFigureOrTheReflectionsAreMissing) {
    // A seat cut 65 ms after its direct sound has C50 but no C80; a decay without a direct sound has no reflection.
    TestWindow korvel({.size = {1200, 900}});
    ASSERT_TRUE(shows_the_analysis_of(korvel, room_of({cut_seat(65), decay_alone()})));
    const ScopeExit english([] { set_language(Language::English); });
    struct Seen {
        Language language;
        const char* tab;
        const char* text;
    };
    for (const Seen& seen : {
             Seen{Language::English, "Clarity",
                  "– or fewer positions: at Measurement 1, the response runs only 65 ms after the direct sound; "
                  "C50, D50 and Ts need 50 ms, C80 80 ms."},
             Seen{Language::French, "Clarté",
                  "– ou moins de positions\u00a0: à Mesure 1, la réponse ne dure que 65 ms après le son direct\u00a0; "
                  "C50, D50 et Ts demandent 50 ms, C80 80 ms."},
             Seen{Language::English, "Reflections",
                  "No reflection read: the direct sound does not stand out of the decay that follows it."},
             Seen{Language::French, "Réflexions",
                  "Aucune réflexion lue\u00a0: le son direct ne se détache pas de la décroissance qui le suit."},
         }) {
        set_language(seen.language);
        korvel.frame();
        korvel.click(seen.tab);
        // The positions' names are the language's own, so the analysis runs again.
        ASSERT_TRUE(korvel.run_until(
            [&] { return korvel.app.engine.room_analysis.latest() && !korvel.app.engine.room_analysis.computing(); }));
        korvel.frame();
        EXPECT_TRUE(korvel.shows(seen.text)) << seen.text;
    }
}

} // namespace
} // namespace korvel::ui

namespace korvel::ui {
namespace {

TEST(RoomAnalysisWindow, ClarityThatLeavesNoBandSaysWhyInPlaceOfTheTable) {
    // Two seats, both cut 40 ms after their direct sound: no band holds clarity at either, and the tab says why
    // where the table of dashes would stand.
    TestWindow korvel({.size = {1200, 900}});
    ASSERT_TRUE(shows_the_analysis_of(korvel, room_of({cut_seat(40), cut_seat(40)})));
    korvel.click("Clarity");
    korvel.frame();
    const acoustics::SharedRoomAnalysis analysis = korvel.app.engine.room_analysis.latest();
    ASSERT_FALSE(analysis->clarity.empty());
    for (const acoustics::ClarityRow& row : analysis->clarity)
        EXPECT_FALSE(row.mean) << row.centre_hz;
    EXPECT_TRUE(korvel.shows("No clarity: the response runs only 4"));
    EXPECT_FALSE(korvel.shows("0 / 2"));
}

/// A direct sound that holds nothing above 4 kHz (a 4 ms Hann pulse, as a subwoofer's), then a faint decay.
dsp::Signal subwoofer_seat() {
    std::mt19937 random(7);
    std::normal_distribution<double> gauss;
    dsp::Signal ir(24000);
    for (std::size_t i = 0; i < 192; ++i)
        ir[100 + i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / 191.0);
    for (std::size_t i = 900; i < ir.size(); ++i)
        ir[i] = 0.01 * std::exp(-6.9 * static_cast<double>(i) / 48000.0 / 0.4) * gauss(random);
    return ir;
}

TEST(RoomAnalysisWindow, SaysEachReasonInTheReportsWordsAndInFrench) {
    // A seat of every kind: whole, cut 40 ms after its direct sound, a direct sound without highs, and a decay
    // without a direct sound, so that every reason the reflections and the clarity give is shown.
    const project::Project room = room_of({seat(2), cut_seat(40), subwoofer_seat(), decay_alone()});
    TestWindow korvel({.size = {1400, 1000}});
    ASSERT_TRUE(shows_the_analysis_of(korvel, room));
    const ScopeExit english([] { set_language(Language::English); });
    const auto analysis = [&] {
        EXPECT_TRUE(korvel.run_until(
            [&] { return korvel.app.engine.room_analysis.latest() && !korvel.app.engine.room_analysis.computing(); }));
        return korvel.app.engine.room_analysis.latest();
    };
    const std::string report =
        agent::room_analysis_report(*analysis(), room.room_geometry, acoustics::DecayMetric::T20);

    // Every reason of the reflections is given by some seat.
    using acoustics::ReflectionReading;
    for (const ReflectionReading reading : {ReflectionReading::Read, ReflectionReading::TooShort,
                                            ReflectionReading::LacksHighs, ReflectionReading::NoDirectSound})
        EXPECT_TRUE(
            std::ranges::count(analysis()->positions, reading, &acoustics::PositionAnalysis::reflection_reading) > 0)
            << static_cast<int>(reading);

    for (const Language language : {Language::English, Language::French}) {
        set_language(language);
        korvel.frame();
        // The positions' names are the language's own, so the analysis runs again.
        const acoustics::SharedRoomAnalysis shown = analysis();
        korvel.click(tr("Reflections", "Réflexions"));
        korvel.frame();
        for (const acoustics::PositionAnalysis& position : shown->positions) {
            const Phrase line = acoustics::reflection_free_zone_line(position);
            EXPECT_NE(line.en, line.fr);
            EXPECT_TRUE(korvel.shows(tr(line))) << tr(line);
        }
        korvel.click(tr("Clarity", "Clarté"));
        korvel.frame();
        const std::optional<Phrase> note = acoustics::clarity_cut_short_note(*shown, "–");
        ASSERT_TRUE(note);
        EXPECT_TRUE(korvel.shows(tr(*note))) << tr(*note);
    }

    // The report, in English, words each of them as the window does, but for a zone that holds no reflection: its
    // heading says what the zone looks for, and the line says only "none".
    set_language(Language::English);
    const acoustics::SharedRoomAnalysis shown = analysis();
    for (const acoustics::PositionAnalysis& position : shown->positions)
        EXPECT_THAT(report, HasSubstr(position.reflection_reading == acoustics::ReflectionReading::Read &&
                                              !position.first_reflection
                                          ? sformat("- {}: none\n", position.name)
                                          : sformat("- {}\n", acoustics::reflection_free_zone_line(position).en)));
    const std::string window_note = acoustics::clarity_cut_short_note(*shown, "–")->en;
    EXPECT_THAT(report, HasSubstr(sformat("\n-{}\n", window_note.substr(std::string_view("–").size()))));

    // And so every decay time that is missing or doubtful, in whatever band and metric.
    std::size_t reasons = 0;
    for (const acoustics::BandSummary& band : shown->bands)
        for (const acoustics::DecayMetric metric : acoustics::decay_metrics) {
            const std::vector<std::string> lines = decay_time_position_labels(shown->positions, band.centre_hz, metric);
            for (std::size_t i = 0; i < shown->positions.size(); ++i) {
                const acoustics::BandResult* result = shown->positions[i].band(band.centre_hz);
                if (!result || result->metric(metric).status == acoustics::DecayStatus::Valid)
                    continue;
                const std::string reason = acoustics::decay_time_reason(result->metric(metric)).en;
                ++reasons;
                EXPECT_THAT(lines[i], testing::EndsWith(reason));
                if (metric == acoustics::DecayMetric::T20) {
                    EXPECT_THAT(report, HasSubstr(reason));
                }
            }
        }
    EXPECT_GT(reasons, 0U);
}

} // namespace
} // namespace korvel::ui
