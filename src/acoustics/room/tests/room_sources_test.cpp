#include "acoustics/room/room_sources.h"

#include "acoustics/directivity/monopole.h"
#include "acoustics/splice/coupling_matrices.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

using Complex = std::complex<double>;
using testing::ElementsAre;

constexpr double fs = 48'000.0;

Complex delay(double freq_hz, double samples) {
    return std::polar(1.0, -2.0 * std::numbers::pi * freq_hz * samples / fs);
}

Complex value(const project::SourcePair& pair) {
    return {pair[0], pair[1]};
}

TEST(RoomSources, TheGridRunsFrom5To2000HzIn416EvenSteps) {
    const std::vector<double> grid = room_source_grid();
    ASSERT_EQ(grid.size(), 416u);
    EXPECT_EQ(grid.front(), 5.0);
    EXPECT_EQ(grid.back(), 2000.0);
    for (std::size_t i = 1; i < grid.size(); ++i)
        EXPECT_NEAR(std::log(grid[i] / grid[i - 1]), std::log(400.0) / 415.0, 1e-12);
}

TEST(RoomSources, AFirAndBiquadsAreReadAtAnyFrequency) {
    const std::array freqs_hz{0.0, 31.0, 1000.0, 12'345.0};
    const std::array taps{0.0, 0.0, 1.0, 0.5, 0.0};
    const std::vector<Complex> fir = fir_frequency_response(taps, freqs_hz, fs);
    // 1 + z^-1 over 1 - 0.5 z^-1, in closed form.
    const std::array sections{dsp::SecondOrderSection{.b0 = 1, .b1 = 1, .a0 = 1, .a1 = -0.5}};
    const std::vector<Complex> chain = filter_chain_response(sections, freqs_hz, fs, fir);
    for (std::size_t k = 0; k < freqs_hz.size(); ++k) {
        const Complex z1 = delay(freqs_hz[k], 1);
        const Complex expected_fir = delay(freqs_hz[k], 2) + 0.5 * delay(freqs_hz[k], 3);
        EXPECT_LT(std::abs(fir[k] - expected_fir), 1e-12) << freqs_hz[k];
        EXPECT_LT(std::abs(chain[k] - expected_fir * (1.0 + z1) / (1.0 - 0.5 * z1)), 1e-12) << freqs_hz[k];
    }
    EXPECT_THAT(fir_frequency_response(std::array{0.0, 0.0}, freqs_hz, fs), testing::Each(Complex()));
    EXPECT_THAT(filter_chain_response({}, std::array{100.0}, fs), ElementsAre(Complex(1.0)));
}

/// The pressure of a point source of unit strength at a distance, in closed form: j ω ρ e^(-j k r) / (4 π r).
Complex point_source(double freq_hz, double distance_m) {
    const double omega = 2.0 * std::numbers::pi * freq_hz;
    return Complex(0.0, omega * 1.204) * std::polar(1.0, -omega * distance_m / 343.0) /
           (4.0 * std::numbers::pi * distance_m);
}

TEST(RoomSources, APointSourceHasTheStrengthThatGivesThePressure) {
    const std::array freqs_hz{20.0, 1000.0};
    const std::array weights{Complex(0.0, 0.0), Complex(0.0, 2.0)};
    const std::vector<Complex> strengths = monopole_strength_for_pressure(freqs_hz, weights, 2.0, 0.5);
    // A weight of 0 counts as 1: 20 Hz gets the unweighted strength.
    EXPECT_LT(std::abs(strengths[0] * point_source(20.0, 2.0) - 0.5), 1e-12);
    EXPECT_LT(std::abs(strengths[1] * weights[1] * point_source(1000.0, 2.0) - 0.5), 1e-12);
    // At 1 kHz and 1 m, 1 Pa takes 4 π / (ω ρ) = 1 / 602 m³/s.
    const Complex unit = monopole_strength_for_unit_pressure(std::array{1000.0}, {}, 1.0)[0];
    EXPECT_NEAR(std::abs(unit), 1.0 / (500.0 * 1.204), 1e-12);
}

/// A loudspeaker of two drivers in one box. The first has an applied splice of one cone, captured as an impulse 10
/// samples late; the second, whose cone sits 10 cm above the box's centre, is measured on axis only.
struct Loudspeaker {
    project::Project project;
    std::uint32_t box = 0;

    Loudspeaker() {
        project.n_speakers = 2;
        project.speakers.resize(2);
        box = project.speaker_geometry.add_enclosure("Box");
        project.speaker_geometry.find_enclosure(box)->shape = project::Parallelepiped{300, 500, 300};
        project.speaker_geometry.system_reference = box;
        for (project::Driver& driver : project.speakers) {
            driver.enclosure_id = box;
            driver.measurements[0].raw_spk_ir = Samples(std::vector<double>(64, 0.5));
        }
        project::Driver& woofer = project.speakers[0];
        woofer.radiators = {{.id = 7, .label = "Woofer", .position = project::OnFace{.v_mm = -100}, .sd_cm2 = 300}};
        woofer.delay_compensation_ms = 1.0;
        project.speakers[1].delay_compensation_ms = 3.5;
        woofer.nearfield_splice = splice(7);
    }

    static project::SpliceProject splice(std::uint32_t radiator) {
        std::vector<double> capture(256);
        capture[10] = 1.0;
        return {.elements = {{.id = 1,
                              .label = "Woofer",
                              .raw_ir = Samples(capture),
                              .sample_rate = 48'000,
                              .radiator_id = radiator}},
                .geometry = project::Parallelepiped{300, 500, 300},
                .finalized = true};
    }

    /// Gives the second driver a cone and a rebuilt response on axis: an impulse `lag` samples late.
    project::Driver& measure_tweeter(std::size_t lag) {
        project::Driver& tweeter = project.speakers[1];
        tweeter.radiators = {{.id = 8, .label = "Tweeter", .position = project::OnFace{.v_mm = 100}, .sd_cm2 = 10}};
        tweeter.measurements.resize(2);
        tweeter.measurements[1].horizontal_angle = 30;
        tweeter.measurements[1].rebuilt_ir = Samples(std::vector<double>(64, 1.0));
        std::vector<double> impulse(512);
        impulse[lag] = 1.0;
        tweeter.measurements[0].rebuilt_ir = Samples(impulse);
        return tweeter;
    }
};

/// The flow of the spliced cone: its capture, scaled by the area that its radiator gives it.
double spliced_flow_scale() {
    project::NearFieldElement cone = Loudspeaker::splice(7).elements[0];
    cone.sd_cm2 = 300;
    return element_flow_scale(cone);
}

TEST(RoomSources, ASplicedDriverIsAWayOfItsPlacedElements) {
    const Loudspeaker loudspeaker;
    const std::optional<project::RoomSources> sources = build_room_sources(loudspeaker.project, {});
    ASSERT_TRUE(sources);
    EXPECT_EQ(sources->version, 1u);
    EXPECT_FALSE(sources->calibrated);
    ASSERT_EQ(sources->ways.size(), 1u) << "the driver without a splice has no cone nor a rebuilt response";
    const project::SourceWay& way = sources->ways[0];
    ASSERT_EQ(way.elements.size(), 1u);
    const project::SourceElement& cone = way.elements[0];
    EXPECT_EQ(cone.kind, "driver");
    EXPECT_EQ(cone.face, "front");
    EXPECT_DOUBLE_EQ(cone.v, -0.1);
    EXPECT_DOUBLE_EQ(cone.area, 0.03);
    EXPECT_NEAR(std::hypot(cone.normal[0], cone.normal[1], cone.normal[2]), 1.0, 1e-12);
    EXPECT_FALSE(cone.rectangle);

    const std::vector<double>& grid = sources->frequencies;
    ASSERT_EQ(way.chain.size(), grid.size());
    ASSERT_EQ(cone.flow.size(), grid.size());
    const double scale = spliced_flow_scale();
    for (std::size_t k = 0; k < grid.size(); k += 37) {
        EXPECT_LT(std::abs(value(cone.flow[k]) - scale * delay(grid[k], 10)), 1e-9) << grid[k];
        // The driver has no FIR of its own: the centred impulse that stands in for one plays no part, as in the sum
        // on screen. 3.5 - 1.0 ms at 48 kHz line it up with the other driver.
        ASSERT_FALSE(loudspeaker.project.speakers[0].plays_fir());
        EXPECT_LT(std::abs(value(way.chain[k]) - delay(grid[k], 120)), 1e-9) << grid[k];
        EXPECT_EQ(value(sources->global[k]), Complex(1.0)) << "no global filter";
    }
    ASSERT_EQ(sources->enclosures.size(), 1u);
    EXPECT_THAT(sources->enclosures[0].size, ElementsAre(0.3, 0.5, 0.3));
}

TEST(RoomSources, ADriverWithoutASpliceIsAPointSourceOfItsResponseOnAxis) {
    Loudspeaker loudspeaker;
    loudspeaker.measure_tweeter(100);
    const std::optional<project::RoomSources> sources = build_room_sources(loudspeaker.project, {});
    ASSERT_TRUE(sources);
    ASSERT_EQ(sources->ways.size(), 2u);
    const project::SourceWay& way = sources->ways[1];
    ASSERT_EQ(way.elements.size(), 1u);
    const project::SourceElement& cone = way.elements[0];
    EXPECT_EQ(cone.label, "Tweeter");
    EXPECT_FALSE(cone.face);
    const auto near = [](double x) { return testing::DoubleNear(x, 1e-12); };
    EXPECT_THAT(cone.position, ElementsAre(near(0.0), near(0.1), near(0.15))) << "on the front, 10 cm up";
    EXPECT_THAT(cone.normal, ElementsAre(near(0.0), near(0.0), near(1.0)));
    EXPECT_DOUBLE_EQ(cone.area, 0.001);
    // Heard where the rebuilt responses stand: at the calculation distance, 2 m, in front of the baffle's centre, at
    // the level and time that the reference point had at the 1 m it was measured from.
    ASSERT_EQ(loudspeaker.project.speaker_geometry.calculation_distance_mm, 2000.0);
    ASSERT_EQ(loudspeaker.project.speaker_geometry.enclosures[0].horizontal.mic_distance_mm, 1000.0);
    const double distance_m = std::hypot(2.0, 0.1);
    const std::vector<double>& grid = sources->frequencies;
    for (std::size_t k = 0; k < grid.size(); k += 23) {
        const Complex from_2_m = 0.5 * delay(grid[k], 100 + fs / 343.0);
        EXPECT_LT(std::abs(value(cone.flow[k]) * point_source(grid[k], distance_m) - from_2_m), 1e-9) << grid[k];
    }
    EXPECT_FALSE(way.calibrated);

    loudspeaker.project.speakers[1].measurements[0].horizontal_angle = 10;
    EXPECT_EQ(build_room_sources(loudspeaker.project, {})->ways.size(), 1u) << "no response on axis";
}

TEST(RoomSources, OnlyWhenEveryWayIsCalibratedAreTheyInPascals) {
    Loudspeaker loudspeaker;
    loudspeaker.project.speakers[0].nearfield_splice->spl_calibration = project::SplCalibration{};
    std::optional<project::RoomSources> sources = build_room_sources(loudspeaker.project, {});
    ASSERT_TRUE(sources);
    EXPECT_TRUE(sources->calibrated);
    const double f = sources->frequencies[100];
    EXPECT_LT(std::abs(value(sources->ways[0].elements[0].flow[100]) - 2e-5 * spliced_flow_scale() * delay(f, 10)),
              1e-12);

    // A second spliced driver, on its own cone, without a calibration.
    project::Driver& other = loudspeaker.project.speakers[1];
    other.radiators = {{.id = 9, .label = "Other", .position = project::OnFace{.v_mm = 100}, .sd_cm2 = 300}};
    other.nearfield_splice = Loudspeaker::splice(9);
    sources = build_room_sources(loudspeaker.project, {});
    ASSERT_TRUE(sources);
    ASSERT_EQ(sources->ways.size(), 2u);
    EXPECT_FALSE(sources->calibrated);
    EXPECT_TRUE(sources->ways[0].calibrated);
    for (const project::SourceWay& way : sources->ways)
        EXPECT_LT(std::abs(value(way.elements[0].flow[100]) - spliced_flow_scale() * delay(f, 10)), 1e-12);

    loudspeaker.project.mode = project::RoomCalibration{};
    EXPECT_FALSE(build_room_sources(loudspeaker.project, {}));
}

/// One section of b = (1, 0.5), a = (1, -0.25), in closed form.
Complex section_at(double freq_hz, double rate) {
    const Complex z1 = std::polar(1.0, -2.0 * std::numbers::pi * freq_hz / rate);
    return (1.0 + 0.5 * z1) / (1.0 - 0.25 * z1);
}

TEST(RoomSources, TheGlobalChainIsTheFilterSetInForce) {
    const dsp::SecondOrderSection section{.b1 = 0.5, .a1 = -0.25};
    const dsp::SecondOrderSection other{.b1 = -0.9};
    struct Case {
        const char* what;
        bool global_iir;
        std::size_t tab;
        bool auto_eq;
        bool sections;
    };
    for (const Case& c : {Case{"off", false, 0, true, false}, Case{"the manual list", true, 0, false, true},
                          Case{"the Auto EQ", true, project::auto_eq_tab, true, true},
                          Case{"the Auto EQ, off", true, project::auto_eq_tab, false, false}}) {
        SCOPED_TRACE(c.what);
        Loudspeaker loudspeaker;
        project::Project& project = loudspeaker.project;
        project.global_iir.enabled = c.global_iir;
        project.iir_filter_tab = c.tab;
        project.auto_eq.enabled = c.auto_eq;
        project.global_iir_sos = {c.tab == 0 ? section : other};
        project.auto_eq_sos = {c.tab == 0 ? other : section};
        const std::optional<project::RoomSources> sources = build_room_sources(project, {});
        ASSERT_TRUE(sources);
        for (std::size_t k = 0; k < sources->frequencies.size(); k += 41) {
            const Complex expected = c.sections ? section_at(sources->frequencies[k], fs) : 1.0;
            EXPECT_LT(std::abs(value(sources->global[k]) - expected), 1e-12) << sources->frequencies[k];
        }
    }
}

TEST(RoomSources, A93750HzProjectDelaysAndFiltersAtThatRate) {
    constexpr double rate = 93'750.0;
    Loudspeaker loudspeaker;
    project::Project& project = loudspeaker.project;
    project.fs_idx = 3;
    project.global_iir.enabled = project.has_global_corr_filter = true;
    project.global_iir_sos = {{.b1 = 0.5, .a1 = -0.25}};
    const std::vector global_fir{0.0, 0.0, 0.0, 1.0};
    const std::optional<project::RoomSources> sources = build_room_sources(project, Samples(global_fir));
    ASSERT_TRUE(sources);
    const project::SourceWay& way = sources->ways[0];
    for (std::size_t k = 0; k < sources->frequencies.size(); k += 29) {
        const double f = sources->frequencies[k];
        const Complex late = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
        // 2.5 ms at 93,750 Hz are 234.375 samples, 234 of them.
        EXPECT_LT(std::abs(value(way.chain[k]) - std::pow(late, 234)), 1e-9) << f;
        EXPECT_LT(std::abs(value(sources->global[k]) - section_at(f, rate) * std::pow(late, 3)), 1e-12) << f;
    }
}

/// A driver's chain is what the sum on screen plays: its FIR where a FIR stage acts with its taps, and without one its
/// IIR filters alone, whatever impulse stands in its FIR.
TEST(RoomSources, ADriversChainHoldsItsFirOnlyWhereItPlaysOne) {
    for (const bool low_pass : {false, true}) {
        Loudspeaker loudspeaker;
        project::Driver& woofer = loudspeaker.project.speakers[0];
        woofer.time_delay_ms = 0.0;
        woofer.delay_compensation_ms = 3.5;
        std::vector<double> taps(64, 0.0);
        taps[40] = 0.5;
        woofer.tot_fir_ir = Samples(taps);
        woofer.has_lp_filter = low_pass;
        woofer.fir_lp_ir = Samples(taps);
        ASSERT_EQ(woofer.plays_fir(), low_pass);
        const std::optional<project::RoomSources> sources = build_room_sources(loudspeaker.project, {});
        ASSERT_TRUE(sources);
        for (std::size_t k = 0; k < sources->frequencies.size(); k += 41) {
            const double f = sources->frequencies[k];
            const Complex fir = low_pass ? 0.5 * delay(f, 40) : Complex(1.0);
            EXPECT_LT(std::abs(value(sources->ways[0].chain[k]) - fir), 1e-9) << f << (low_pass ? " with" : " without");
        }
    }
}

TEST(RoomSources, ADriversOwnDelayActsUpToTheLongestAllowed) {
    for (const auto& [delay_ms, acting_ms] : {std::pair{2.0, 2.0}, {-5.0, 0.0}, {20'000.0, 10'000.0}}) {
        Loudspeaker loudspeaker;
        project::Driver& woofer = loudspeaker.project.speakers[0];
        woofer.time_delay_ms = delay_ms;
        woofer.delay_compensation_ms = 3.5;
        const std::optional<project::RoomSources> sources = build_room_sources(loudspeaker.project, {});
        ASSERT_TRUE(sources);
        const double f = sources->frequencies[200];
        EXPECT_LT(std::abs(value(sources->ways[0].chain[200]) - delay(f, acting_ms * 48.0)), 1e-6) << delay_ms;
    }
}

TEST(RoomSources, EnclosuresAreInMetresWithTheirYawInDegrees) {
    Loudspeaker loudspeaker;
    project::SpeakerGeometry& geometry = loudspeaker.project.speaker_geometry;
    const std::uint32_t stand = geometry.add_enclosure("Stand");
    project::Enclosure& other = *geometry.find_enclosure(stand);
    other.shape = project::Sphere{.radius_mm = 100};
    other.placement = {.offset_mm = {500, 0, 0}, .yaw_deg = 30};
    const std::optional<project::RoomSources> sources = build_room_sources(loudspeaker.project, {});
    ASSERT_TRUE(sources);
    ASSERT_EQ(sources->enclosures.size(), 2u);
    EXPECT_EQ(sources->enclosures[0].yaw_deg, 0.0) << "the reference";
    const project::SourceEnclosure& sphere = sources->enclosures[1];
    EXPECT_TRUE(sphere.sphere);
    EXPECT_THAT(sphere.size, ElementsAre(0.2, 0.2, 0.2));
    EXPECT_EQ(sphere.yaw_deg, 30.0);
}

TEST(RoomSources, ASpliceWhoseEnclosureIsGoneIsSkippedWithoutASolve) {
    Loudspeaker loudspeaker;
    project::Driver& woofer = loudspeaker.project.speakers[0];
    woofer.nearfield_splice->applied_with_boundary_elements = true;
    woofer.enclosure_id = 99;
    EXPECT_FALSE(build_room_sources(loudspeaker.project, {}));
}

} // namespace
} // namespace korvel::acoustics
