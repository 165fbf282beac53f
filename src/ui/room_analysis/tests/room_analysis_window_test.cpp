#include "engine/tests/support/loudspeakers.h"
#include "ui/room_analysis/room_analysis_window.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

#include <cmath>
#include <random>

namespace korvel::ui {
namespace {

using testing::ElementsAre;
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

project::Project two_seats() {
    project::Project room = engine::fixtures::room({seat(1), seat(2)});
    for (project::Driver& driver : room.speakers)
        driver.init_fs = 48000;
    return room;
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
                              {DecayStatus::TooLittleRange, 0, 30.0, 35.0},
                              {DecayStatus::TooLittleRange, 0, 30.0, 45.0}}}}};
    const std::vector positions{front, back, side};
    EXPECT_THAT(decay_time_position_labels(positions, 500.0, acoustics::DecayMetric::T30),
                ElementsAre("Front: 1.20 s (the band 52 dB over the noise), curvature +20 %",
                            "Back: none: the band is 30 dB over the noise, 45 dB needed", "Side: no band"));
    EXPECT_THAT(decay_time_position_labels(positions, 500.0, acoustics::DecayMetric::Edt),
                ElementsAre("Front: 0.50 s (the band 52 dB over the noise)",
                            "Back: 0.10 s, lengthened by the band filter (too short for its band)", "Side: no band"));
}

} // namespace
} // namespace korvel::ui
