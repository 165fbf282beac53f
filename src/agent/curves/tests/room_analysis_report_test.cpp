#include "agent/curves/room_analysis_report.h"
#include "agent/curves/tests/support/curve_rig.h"
#include "engine/tests/support/loudspeakers.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace korvel::agent {
namespace {

using namespace engine::fixtures;
using acoustics::DecayStatus;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

acoustics::BandResult band(double centre_hz, acoustics::DecayTime t20) {
    const acoustics::DecayTime none{DecayStatus::TooLittleRange, 0.0, 12.0, 20.0};
    return {.centre_hz = centre_hz, .margin_db = 12.0, .decay = {none, t20, none}};
}

/// Three positions of which two have a T20 at 63 Hz.
acoustics::RoomAnalysis three_seats() {
    acoustics::RoomAnalysis analysis;
    analysis.positions = {
        {.name = "Left", .bands = {band(31.5, {DecayStatus::Lengthened, 0.2}), band(63.0, {DecayStatus::Valid, 0.4})}},
        {.name = "Centre", .bands = {band(63.0, {DecayStatus::Valid, 0.424})}},
        {.name = "Right", .bands = {band(63.0, {DecayStatus::TooLittleRange, 0.0, 34.96, 35.0})}},
    };
    analysis.positions[1].first_reflection = acoustics::Reflection{0.0031, -12.2};
    analysis.bands = {{31.5, {std::nullopt, acoustics::MeanDecay{0.2, 1, true}, std::nullopt}},
                      {63.0, {std::nullopt, acoustics::MeanDecay{0.412, 2}, std::nullopt}}};
    for (const double centre : {250.0, 500.0, 1000.0})
        analysis.bands.push_back({centre, {std::nullopt, acoustics::MeanDecay{0.4, 3}, std::nullopt}});
    analysis.modes = {{40.0, 0.6, 0.0}, {52.5, 0.55, -0.3}, {71.3, 0.45, -7.6}};
    analysis.cepstrum = acoustics::Cepstrum{std::vector<double>(100), 0.0005};
    for (std::size_t i = 12; i-- > 0;)
        analysis.reflections.push_back({0.0005 * static_cast<double>(5 + 7 * i),
                                        (i % 2 ? -1.0 : 1.0) * (0.2 + 0.01 * static_cast<double>(i)), i % 2 ? 3U : 1U});
    analysis.spread_db = dsp::Curve{{19.9, 1.04}, {31.6, 2.5}, {1000.0, 0.3}, {1300.0, 9.0}};
    analysis.clarity = {{125.0, acoustics::Clarity{-1.04, 2.46, 0.44, 0.0612}, 2, 2, 1}, {250.0, std::nullopt, 0}};
    return analysis;
}

TEST(RoomAnalysisReport, TablesOfSeveralPositions) {
    const project::RoomGeometry room{.dimensions_m = project::Triple{8.0, 4.0, 2.5}};
    const std::string report = room_analysis_report(three_seats(), room, acoustics::DecayMetric::T20);
    EXPECT_THAT(report,
                StartsWith("# Room analysis\nReverberation times (ISO 3382) from the raw impulse responses of 3 "
                           "position(s)"));
    // The ranges the text states are those the figures are read over.
    EXPECT_THAT(report, HasSubstr("fall 60 dB (EDT from 0 to -10 dB, T20 from -5 to -25 dB, T30 from -5 to -35 dB)"));
    EXPECT_THAT(report, HasSubstr("needs the band 20 (EDT), 35 (T20) or 45 dB (T30) over the noise"));
    EXPECT_THAT(report, HasSubstr("by 2 dB before it ends (to -12 (EDT), -27 (T20) or -37 dB (T30))"));
    EXPECT_THAT(
        report,
        HasSubstr(
            "## Mean of the positions\n| Band | EDT (s) | T20 (s) | T30 (s) |\n|---|---|---|---|\n"
            "| 31.5 Hz | - | 0.20* (1 of 3) | - |\n| 63 Hz | - | 0.41 (2 of 3) | - |\n| 250 Hz | - | 0.40 | - |\n"));
    EXPECT_THAT(report,
                HasSubstr("| 1 kHz | - | 0.40 | - |\n*: lengthened by the band filter (too short for its band)\n"));
    EXPECT_THAT(
        report,
        HasSubstr(
            "## T20 of each position\n| Position | 31.5 Hz | 63 Hz | 250 Hz | 500 Hz | 1 kHz |\n"
            "|---|---|---|---|---|---|\n| Left | 0.20* | 0.40 | - | - | - |\n"
            "| Centre | - | 0.42 | - | - | - |\n| Right | - | - (the band is 34.9 dB over the noise, 35 dB needed) | - | - | - |\n"
            "\n*: Left at 31.5 Hz: lengthened by the band filter (too short for its band)\n"));
    EXPECT_THAT(report, HasSubstr("## Reflections of the positions (read in each response)\n"));
    // Twelve reflections give the eight strongest, signed.
    EXPECT_THAT(report, HasSubstr("| Delay (ms) | Farther (m) | Level | Positions |\n|---|---|---|---|\n"
                                  "| 41.00 | 14.06 | -0.31 | 3 of 3 |\n| 37.50 | 12.86 | +0.30 | 1 of 3 |\n"));
    EXPECT_THAT(report, Not(HasSubstr("| 9.50 |")));
    EXPECT_THAT(
        report,
        HasSubstr("| Band | C50 (dB) | C80 (dB) | D50 (%) | Ts (ms) | Positions |\n|---|---|---|---|---|"
                  "---|\n| 125 Hz | -1.0 | +2.5 | 44 | 61.2 (1 of 2) | 2 of 3 |\n| 250 Hz | - | - | - | - | 0 |\n"));
    EXPECT_THAT(report, HasSubstr("- Left: none\n- Centre: 3.10 ms, 12 dB under the direct sound, 1.06 m farther\n"));
    EXPECT_THAT(report, HasSubstr("| Hz | dB |\n|---|---|\n| 20 | 1.0 |\n| 31.5 | 2.5 |\n| 1000 | 0.3 |\n\n"));
    EXPECT_THAT(report, HasSubstr("\n## Schroeder frequency\n141 Hz (2000 √(T / V), the room's 80 m³)"));
    EXPECT_THAT(report, HasSubstr("(the T20 of 250 Hz to 1 kHz): T20 0.40 s."));
    EXPECT_THAT(report, EndsWith("| 40.0 | 0.60 | 11 | 0 | yes |\n| 52.5 | 0.55 | 13 | 0 | yes |\n"
                                 "| 71.3 | 0.45 | 15 | -8 | no |\n"));
}

TEST(RoomAnalysisReport, OnePositionAndWhatIsMissing) {
    acoustics::RoomAnalysis analysis = three_seats();
    analysis.positions.resize(1);
    analysis.bands.resize(2); // no T20 at 250 Hz to 1 kHz
    analysis.cepstrum.reset();
    analysis.spread_db.reset();
    analysis.clarity = {{125.0, acoustics::Clarity{-1.04, 2.46, 0.44, 0.0612}, 1, 1, 1}};
    const std::string report = room_analysis_report(analysis, {}, acoustics::DecayMetric::Edt);
    EXPECT_THAT(report, HasSubstr("## Times of Left (a single position)\n"));
    EXPECT_THAT(report, HasSubstr("## EDT of each position\n"));
    EXPECT_THAT(report, HasSubstr("| Left | - (the band is 12.0 dB over the noise, 20 dB needed) |"));
    EXPECT_THAT(report, HasSubstr("## Reflections (read in the position's response)\n"));
    EXPECT_THAT(report, HasSubstr("No reflection read: the responses are too short (60 ms after the direct sound "
                                  "needed).\n"));
    EXPECT_THAT(report, HasSubstr("A single position: boundary interference and shared reflections need two or more.\n"
                                  "Nothing found.\n"));
    EXPECT_THAT(report, HasSubstr("| Ts (ms) |\n|---|---|---|---|---|\n| 125 Hz | -1.0 | +2.5 | 44 | 61.2 |\n"));
    EXPECT_THAT(report, HasSubstr("The spread needs two positions or more.\n"));
    EXPECT_THAT(report, Not(HasSubstr("Schroeder frequency\n")));
    EXPECT_THAT(report, HasSubstr("(the T20 of 250 Hz to 1 kHz): unknown."));
    EXPECT_THAT(report, EndsWith("| 40.0 | 0.60 | 11 | 0 | no |\n| 52.5 | 0.55 | 13 | 0 | no |\n"
                                 "| 71.3 | 0.45 | 15 | -8 | no |\n"));
}

/// A room calibration of one enabled position with a reflection 3 ms after the direct sound, and one disabled.
project::Project one_seat_room() {
    std::vector<double> ir(24000);
    ir[100] = 1.0;
    ir[244] = 0.5;
    project::Project room_project = room({ir, ir});
    room_project.speakers[1].enabled = false;
    return room_project;
}

TEST(RoomAnalysisReport, ReadsEachPositionsDetailEveryTwelfthOfAnOctave) {
    acoustics::RoomAnalysis analysis = three_seats();
    // Left: a mode's peak of +6 dB on the row of 56.6 Hz; Centre: no detail; Right: flat at -2.5 dB.
    const auto row_hz = [](double k) { return 20.0 * std::exp2(k / 12.0); };
    analysis.positions[0].lf_detail_db =
        dsp::Curve{{15.0, 0.0}, {row_hz(17), 0.0}, {row_hz(18), 6.0}, {row_hz(19), 0.0}, {600.0, 0.0}};
    analysis.positions[2].lf_detail_db = dsp::Curve{{15.0, -2.5}, {600.0, -2.5}};
    const std::string report = room_analysis_report(analysis, {}, acoustics::DecayMetric::T20);
    EXPECT_THAT(report, HasSubstr("## Low-frequency detail\n"));
    EXPECT_THAT(report, HasSubstr("| Hz | Left | Centre | Right |\n|---|---|---|---|\n| 20.0 | +0.0 | - | -2.5 |\n"
                                  "| 21.2 | +0.0 | - | -2.5 |\n"));
    EXPECT_THAT(report,
                HasSubstr("| 53.4 | +0.0 | - | -2.5 |\n| 56.6 | +6.0 | - | -2.5 |\n| 59.9 | +0.0 | - | -2.5 |\n"));
    EXPECT_THAT(report, HasSubstr("| 285.1 | +0.0 | - | -2.5 |\n\n## Room modes"));
}

TEST(GetRoomAnalysis, RefusalsAndTheChoiceOfTime) {
    CurveRig rig;
    rig.open(two_way());
    EXPECT_EQ(rig.refused("get_room_analysis", R"({"time":"x"})"),
              "The room analysis reads a Room Calibration project's measurements; this project designs a loudspeaker.");

    project::Project room_project = one_seat_room();
    rig.open(room_project);
    EXPECT_EQ(rig.refused("get_room_analysis", R"({"time":"T20"})"), R"(time is "edt", "t20" or "t30", not "T20".)");
    EXPECT_EQ(rig.refused("get_room_analysis", R"({"time":" a\"\\\t\u0001 "})"),
              R"(time is "edt", "t20" or "t30", not "a\"\\\t\u{1}".)");
    // A time of another type than text reaches the handler only past the server's check, and is the default.
    const std::vector<ToolOf<CurveToolsSlice>> tools = curve_tools();
    const auto tool = std::ranges::find(tools, std::string_view("get_room_analysis"), &ToolOf<CurveToolsSlice>::name);
    ASSERT_NE(tool, tools.end());
    EXPECT_THAT(rig.follow(tool->handler({rig.slice(), rig.client, json(R"({"time":30})")})).value(),
                HasSubstr("## T20 of each position"));
    const acoustics::SharedRoomAnalysis first = rig.engine.room_analysis.latest();
    EXPECT_THAT(rig.ok("get_room_analysis", R"({"time":" t30 "})"), HasSubstr("## T30 of each position"));
    EXPECT_EQ(rig.engine.room_analysis.latest(), first); // computed once
    const std::string report = rig.ok("get_room_analysis");
    EXPECT_THAT(report, HasSubstr("a single position"));
    EXPECT_THAT(report, HasSubstr("| 3.00 | 1.03 | +0.50 |"));
    EXPECT_THAT(report, HasSubstr(": 3.00 ms, 6 dB under the direct sound, 1.03 m farther\n"));

    room_project.speakers[0].measurements[0].raw_spk_ir = {};
    rig.open(room_project);
    EXPECT_EQ(rig.refused("get_room_analysis"), "No enabled measurement has an impulse response.");
}

} // namespace
} // namespace korvel::agent

namespace korvel::agent {
namespace {

TEST(RoomAnalysisReport, ClarityWithNoBandSaysWhy) {
    acoustics::RoomAnalysis analysis = three_seats();
    analysis.clarity.clear();
    for (acoustics::PositionAnalysis& position : analysis.positions)
        position.after_direct_s = 1.5;
    EXPECT_THAT(room_analysis_report(analysis, {}, acoustics::DecayMetric::T20),
                HasSubstr("No band from 125 Hz stands 20 dB over the noise.\n"));
    analysis.positions[1].after_direct_s = 0.0298;
    EXPECT_THAT(
        room_analysis_report(analysis, {}, acoustics::DecayMetric::T20),
        HasSubstr("No clarity: the response runs only 30 ms after the direct sound; C50, D50 and Ts need 50 ms, "
                  "C80 80 ms.\n"));
}

TEST(RoomAnalysisReport, ClarityNamesThePositionsCutShort) {
    // Right runs 65 ms after its direct sound: the 125 Hz band counts it for C50 but not for C80.
    acoustics::RoomAnalysis analysis = three_seats();
    acoustics::BandResult cut = band(125.0, {DecayStatus::Valid, 0.4});
    cut.after_direct_s = 0.065;
    analysis.positions[2].bands.push_back(cut);
    analysis.clarity.front().short_after_direct_s = 0.065;
    const std::string report = room_analysis_report(analysis, {}, acoustics::DecayMetric::T20);
    EXPECT_THAT(report, HasSubstr("- or fewer positions: at Right, the response runs only 65 ms after the direct "
                                  "sound; C50, D50 and Ts need 50 ms, C80 80 ms.\n"));
    EXPECT_THAT(report, Not(HasSubstr("\n-: the response")));
}

} // namespace
} // namespace korvel::agent
