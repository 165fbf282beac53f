#include "acoustics/room/modal_filters.h"
#include "acoustics/room/room_findings.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>

namespace korvel::acoustics {
namespace {

/// An analysis whose 250 Hz to 1 kHz bands have this T20, with these modes.
RoomAnalysis room_of(double t20_s, std::vector<RoomMode> modes = {}) {
    RoomAnalysis analysis;
    for (const double centre : {125.0, 250.0, 500.0, 1000.0})
        analysis.bands.push_back({centre, {std::nullopt, MeanDecay{t20_s, 1}, std::nullopt}});
    analysis.modes = std::move(modes);
    return analysis;
}

TEST(RoomFindings, SchroederFrequencyOfAMeasuredRoom) {
    std::mt19937 random(11);
    std::normal_distribution<double> gauss;
    std::vector<RoomPosition> positions;
    for (std::size_t p = 0; p < 4; ++p) {
        std::vector<double> ir(96000);
        for (std::size_t i = 0; i < ir.size(); ++i)
            ir[i] = std::exp(-3.0 * std::numbers::ln10 * static_cast<double>(i) / 48000.0 / 0.4) * gauss(random) +
                    1e-3 * gauss(random);
        positions.push_back({"Seat", Samples(ir), p, 48000});
    }
    const project::RoomGeometry geometry{.dimensions_m = project::Triple{8.0, 4.0, 2.5}};
    const std::optional<SchroederFrequency> schroeder = schroeder_frequency(compute_room_analysis(positions), geometry);
    ASSERT_TRUE(schroeder);
    EXPECT_DOUBLE_EQ(schroeder->volume_m3, 80.0);
    EXPECT_NEAR(schroeder->freq_hz / 141.4, 1.0, 0.05);

    EXPECT_FALSE(schroeder_frequency(room_of(0.4), {}));
    RoomAnalysis without_mid = room_of(0.4);
    without_mid.bands.resize(1);
    EXPECT_FALSE(schroeder_frequency(without_mid, geometry));
}

TEST(RoomFindings, ModesAndDipsAreNamedAfterTheRoom) {
    RoomAnalysis analysis = room_of(0.4, {{42.9, 0.9, 0.0}, {57.2, 0.45, -0.4}, {77.0, 0.7, -0.3}});
    // Every position dips by 8 dB or more around 171.5 Hz, a quarter wavelength from a wall 0.5 m away.
    for (const double depth : {8.0, 10.0}) {
        PositionAnalysis position;
        for (double f = 20.0; f < 2000.0; f *= std::exp2(1.0 / 48))
            position.level_db.push_back({f, std::abs(std::log2(f / 171.5)) < 0.1 ? -depth : 0.0});
        analysis.positions.push_back(position);
    }
    const project::RoomGeometry geometry{.dimensions_m = project::Triple{4.0, 3.0, 2.5},
                                         .surfaces_m = project::Triple{0.5, 1.5, 0.0}};

    const std::vector<BoundaryDip> dips = boundary_dips(analysis, geometry);
    ASSERT_EQ(dips.size(), 2u); // no floor distance
    EXPECT_EQ(dips[0].boundary, Boundary::WallBehind);
    EXPECT_DOUBLE_EQ(dips[0].freq_hz, 171.5);
    EXPECT_NEAR(dips[0].depth_db, 8.0 * 0.9, 1.0); // the shallower position, under its octave's mean
    EXPECT_EQ(dips[1].boundary, Boundary::SideWall);
    EXPECT_LT(dips[1].depth_db, 1.0);

    const std::vector<RoomFinding> findings = describe_room_findings(analysis, geometry);
    ASSERT_EQ(findings.size(), 4u);
    EXPECT_EQ(findings[0].title, "Axial mode of the length at 42.9 Hz");
    EXPECT_THAT(findings[0].text, testing::HasSubstr("2.2 times as long as the room"));
    EXPECT_EQ(findings[1].title, "Axial mode of the width at 57.2 Hz");
    EXPECT_THAT(findings[1].text, testing::Not(testing::HasSubstr("times as long")));
    EXPECT_THAT(findings[1].text, testing::HasSubstr("(T60 0.45 s, 0 dB)")); // no "-0" for -0.4
    EXPECT_EQ(findings[2].title, "Room mode at 77.0 Hz");                    // on no axis, but ringing
    EXPECT_THAT(findings[2].text, testing::StartsWith("T60 0.70 s, 0 dB."));
    EXPECT_EQ(findings[3].title, "Boundary interference at 172 Hz: the wall behind the loudspeaker");

    // Read blind, only what rings long is named.
    EXPECT_EQ(describe_room_findings(analysis, {}).size(), 2u);
    EXPECT_TRUE(describe_room_findings(room_of(0.4), {}).empty());
}

TEST(RoomFindings, AStrongReflectionSaysWhereItWasRead) {
    struct Row {
        std::size_t positions;
        std::size_t holding;
        const char* where;
    };
    for (const Row& row : {Row{1, 1, "at Measurement 1"}, Row{3, 3, "on the mean of the positions"},
                           Row{3, 1, "at 1 of the 3 positions"}}) {
        RoomAnalysis analysis = room_of(0.4);
        analysis.positions.resize(row.positions);
        for (std::size_t i = 0; i < row.positions; ++i)
            analysis.positions[i].name = "Measurement " + std::to_string(i + 1);
        analysis.cepstrum = Cepstrum{std::vector<double>(100), 0.0005};
        analysis.reflections = {{0.0031, 0.5, row.holding}, {0.0072, -0.35, row.holding}};
        const std::vector<RoomFinding> findings = describe_room_findings(analysis, {});
        const auto strong = std::ranges::find(findings, "Strong reflection at 3.10 ms", &RoomFinding::title);
        ASSERT_NE(strong, findings.end()) << row.where;
        EXPECT_THAT(strong->text, testing::HasSubstr(std::string("A copy of the sound, +0.50 times its level, comes")));
        EXPECT_THAT(strong->text, testing::HasSubstr(std::string(", ") + row.where + ":")) << row.where;
    }
}

TEST(ModalFilters, OneLockedPeakForAModeThatRingsLong) {
    const RoomAnalysis analysis = room_of(0.4, {{40.0, 0.6, 0.0}, {55.0, 0.44, -2.0}});
    const dsp::AutoEqParams params;
    const std::vector<dsp::IIRFilter> filters = modal_filters(analysis, params, {});
    ASSERT_EQ(filters.size(), 1u); // 0.44 s is only 1.1 times the room's
    const double gain = 20.0 * std::log10(0.4 / 0.6);
    EXPECT_NEAR(filters[0].gain_db, gain, 1e-12);
    EXPECT_NEAR(filters[0].q, std::numbers::pi * 40.0 * 0.6 / std::log(1000.0) * std::pow(10.0, gain / 40.0), 1e-12);
    EXPECT_EQ(filters[0], (dsp::IIRFilter{.filter_type = dsp::FilterType::Peq,
                                          .freq = 40.0,
                                          .order = 2,
                                          .pass_type = dsp::PassType::Peak,
                                          .gain_db = filters[0].gain_db,
                                          .q = filters[0].q,
                                          .locked = true,
                                          .include_in_optimization = true,
                                          .freq2 = 1000.0,
                                          .q2 = 0.707,
                                          .modal = true}));
    EXPECT_EQ(correctable_mode_count(analysis), 1u);
    // The cut is no deeper than the Auto EQ's least gain.
    EXPECT_EQ(modal_filter_for_mode(analysis, {.gain_min = -2.0}, {40.0, 1.2, 0.0})->filter.gain_db, -2.0);
    EXPECT_FALSE(modal_filter_for_mode(room_of(0.4, {}), params, {40.0, std::nan(""), 0.0}));
    RoomAnalysis blind = analysis;
    blind.bands.clear();
    EXPECT_TRUE(modal_filters(blind, params, {}).empty());
    EXPECT_EQ(correctable_mode_count(blind), 0u);
}

TEST(ModalFilters, TheLoudestFitBesideTheLockedFilters) {
    std::vector<RoomMode> modes;
    for (int i = 0; i < 10; ++i)
        modes.push_back({30.0 + 10.0 * i, 0.8, -2.0 * ((i * 7) % 10)}); // levels 0, -14, -8, ... in a shuffle
    modes.push_back({200.0, 0.8, -20.0});                               // at the least level, still in
    modes.push_back({210.0, 0.8, -20.5});                               // too weak
    modes.push_back({20000.5, 0.8, 0.0});                               // above freq_max
    const RoomAnalysis analysis = room_of(0.4, modes);
    std::vector<dsp::IIRFilter> current(4, dsp::IIRFilter{.locked = true});
    current.push_back({.locked = true, .modal = true});
    const std::vector<dsp::IIRFilter> filters = modal_filters(analysis, {.max_filters = 12}, current);
    ASSERT_EQ(filters.size(), 8u);
    EXPECT_TRUE(std::ranges::is_sorted(filters, {}, &dsp::IIRFilter::freq));
    for (const dsp::IIRFilter& filter : filters)
        EXPECT_NE(filter.freq, 200.0); // the eight loudest are all above -20 dB
    EXPECT_TRUE(modal_filters(analysis, {.max_filters = 3}, current).empty());
}

} // namespace
} // namespace korvel::acoustics
