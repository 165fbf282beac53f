#include "acoustics/room/room_sources.h"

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

/// A loudspeaker whose first driver has an applied splice of one cone, captured as an impulse 10 samples late.
struct Spliced {
    project::Project project;

    Spliced() {
        project.n_speakers = 2;
        project.speakers.resize(2);
        const std::uint32_t box = project.speaker_geometry.add_enclosure("Box");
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
        std::vector<double> capture(256);
        capture[10] = 1.0;
        woofer.nearfield_splice = project::SpliceProject{
            .elements =
                {{.id = 1, .label = "Woofer", .raw_ir = Samples(capture), .sample_rate = 48'000, .radiator_id = 7}},
            .geometry = project::Parallelepiped{300, 500, 300},
            .finalized = true};
    }
};

TEST(RoomSources, ASplicedDriverIsAWayOfItsPlacedElements) {
    const Spliced loudspeaker;
    const std::optional<project::RoomSources> sources = build_room_sources(loudspeaker.project, {});
    ASSERT_TRUE(sources);
    EXPECT_EQ(sources->version, 1u);
    EXPECT_FALSE(sources->calibrated);
    ASSERT_EQ(sources->ways.size(), 1u) << "the driver without a splice has no way";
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
    for (std::size_t k = 0; k < grid.size(); k += 37) {
        EXPECT_LT(std::abs(value(cone.flow[k]) - delay(grid[k], 10)), 1e-9) << grid[k];
        // The driver's filters are a unit impulse; 3.5 - 1.0 ms at 48 kHz line it up with the other driver.
        const Complex unit_filter =
            fir_frequency_response(loudspeaker.project.speakers[0].tot_fir_ir.span(), std::array{grid[k]}, fs)[0];
        EXPECT_LT(std::abs(value(way.chain[k]) - unit_filter * delay(grid[k], 120)), 1e-9) << grid[k];
        EXPECT_EQ(value(sources->global[k]), Complex(1.0)) << "no global filter";
    }
    ASSERT_EQ(sources->enclosures.size(), 1u);
    EXPECT_THAT(sources->enclosures[0].size, ElementsAre(0.3, 0.5, 0.3));
}

TEST(RoomSources, CalibratedWaysAreInPascalsAndARoomHasNone) {
    Spliced loudspeaker;
    loudspeaker.project.speakers[0].nearfield_splice->spl_calibration = project::SplCalibration{};
    const std::optional<project::RoomSources> sources = build_room_sources(loudspeaker.project, {});
    ASSERT_TRUE(sources);
    EXPECT_TRUE(sources->calibrated);
    const double f = sources->frequencies[100];
    EXPECT_LT(std::abs(value(sources->ways[0].elements[0].flow[100]) - 2e-5 * delay(f, 10)), 1e-12);

    loudspeaker.project.mode = project::RoomCalibration{};
    EXPECT_FALSE(build_room_sources(loudspeaker.project, {}));
}

} // namespace
} // namespace korvel::acoustics
