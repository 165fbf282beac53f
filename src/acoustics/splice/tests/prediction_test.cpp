#include "acoustics/splice/prediction.h"

#include "acoustics/splice/bin_rotation.h"
#include "acoustics/splice/tests/support/floor_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <tuple>

namespace korvel::acoustics {
namespace {

using dsp::Complex;
using project::NearFieldElement;
using project::SpliceProject;

constexpr double pi = std::numbers::pi;
constexpr std::size_t rate = 48'000;

Samples unit_impulse(std::size_t at = 0, std::size_t length = 4800) {
    std::vector<double> samples(length);
    samples[at] = 1.0;
    return Samples(std::move(samples));
}

/// A point source of no area at the pole of a sphere of 100 mm, captured as a unit impulse, read by the edge model.
SpliceProject pole_source(double offset_ms = 0.0) {
    SpliceProject splice;
    splice.geometry = project::Sphere{100.0};
    splice.transfer_model = 1;
    NearFieldElement element;
    element.label = "Cone";
    element.position = project::OnSphere{0.0, 0.0};
    element.sample_rate = rate;
    element.working_capture = unit_impulse();
    element.manual_sync_offset_ms = offset_ms;
    splice.elements.push_back(element);
    return splice;
}

double wrapped(double phase) {
    return std::remainder(phase, 2.0 * pi);
}

/// The prediction sums its bins in blocks: a rotation started at the first bin of a block must give, bit for bit,
/// what one pass from bin 0 gives there; started anywhere else it still turns by the step.
TEST(SplicePrediction, ABlockOfBinsTurnsAsTheWholePass) {
    const double step = -2.0 * pi * 0.7326;
    BinRotation whole(step, 0.3);
    std::vector<Complex> expected;
    for (std::size_t k = 0; k < 4 * BinRotation::reseed_every; ++k)
        expected.push_back(whole.next());
    for (const std::size_t first : {BinRotation::reseed_every, 3 * BinRotation::reseed_every}) {
        BinRotation block(step, 0.3, first);
        for (std::size_t k = first; k < expected.size(); ++k)
            ASSERT_EQ(block.next(), expected[k]) << first << " " << k;
    }
    BinRotation elsewhere(step, 0.3, 1500);
    for (std::size_t k = 1500; k < expected.size(); ++k)
        ASSERT_LT(std::abs(elsewhere.next() - expected[k]), 1e-12) << k;
}

/// With no far-field reference the microphone stands 1 m in front of the reference point, here the element itself:
/// the level is the element's flow scale, the delay its own offset, and the sphere's baffle step the transfer.
TEST(SplicePrediction, AnElementAtTheReferencePoint) {
    const SpliceProject splice = pole_source(1.0);
    const dsp::ResponseCurve p = predict_far_field(splice, splice.geometry, false, 0.0, 0.0);
    ASSERT_EQ(p.size(), 65'537u);
    for (const std::size_t k : {1ul, 100ul, 1000ul, 20'000ul}) {
        const double f = static_cast<double>(k) * rate / 131'072.0;
        EXPECT_DOUBLE_EQ(p[k].freq_hz, f);
        EXPECT_NEAR(p[k].magnitude, baffle_step_factor(0.1, f), 1e-9) << f;
        EXPECT_NEAR(wrapped(p[k].phase_rad + 2 * pi * f * 0.001), 0.0, 1e-6) << f;
    }
}

/// A cone captured 5 mm away reads less than its flow as the frequency rises: the prediction restores the piston's
/// near-field loss, which stays that of the table's top frequency above it.
TEST(SplicePrediction, TheNearFieldLossOfTheCaptureIsRestored) {
    SpliceProject splice = pole_source();
    NearFieldElement& cone = splice.elements[0];
    cone.sd_cm2 = 200.0;
    cone.mic_distance_mm = 5.0;
    const dsp::ResponseCurve p = predict_far_field(splice, splice.geometry, false, 0.0, 0.0);
    ASSERT_EQ(p.size(), 65'537u);
    const double a = std::sqrt(200e-4 / pi);
    const double z = 0.005;
    const double top_hz = 1.5 * 343.0 / (2.0 * pi * a);
    const double x = 2.0 * pi * top_hz / 343.0 * (std::sqrt(a * a + z * z) - z) / 2.0;
    const double top_correction = 1.0 / std::max(std::abs(std::sin(x) / x), 0.25);
    ASSERT_GT(top_correction, 1.05);
    const double scale = element_flow_scale(cone);
    for (const std::size_t k : {55ul, 13'653ul, 27'307ul}) { // 20 Hz, 5 kHz, 10 kHz
        const double f = static_cast<double>(k) * rate / 131'072.0;
        const double correction = f >= top_hz ? top_correction : 1.0;
        EXPECT_NEAR(p[k].magnitude / (scale * baffle_step_factor(0.1, f)), correction, 1e-4) << f;
    }
}

TEST(SplicePrediction, NothingToPredict) {
    SpliceProject splice = pole_source();
    splice.elements[0].position.reset();
    EXPECT_TRUE(predict_far_field(splice, splice.geometry, false, 0, 0).empty()) << "no placed element";
    splice = pole_source();
    splice.elements[0].position = project::OnFace{};
    EXPECT_TRUE(predict_far_field(splice, splice.geometry, false, 0, 0).empty()) << "a face on a sphere";
    splice = pole_source();
    splice.elements[0].working_capture = {};
    EXPECT_TRUE(predict_far_field(splice, splice.geometry, false, 0, 0).empty()) << "no capture";
    EXPECT_TRUE(predict_far_field(pole_source(), std::nullopt, false, 0, 0).empty()) << "no geometry";
}

/// Only the captures at the first capture's rate are summed; a 200,000-sample capture is cut to 131,072.
TEST(SplicePrediction, CapturesAtTheFirstRateOnly) {
    SpliceProject splice = pole_source();
    splice.elements.push_back(splice.elements[0]);
    splice.elements[1].sample_rate = 44'100;
    const auto alone = predict_far_field(pole_source(), pole_source().geometry, false, 0, 0);
    const auto both = predict_far_field(splice, splice.geometry, false, 0, 0);
    ASSERT_EQ(both.size(), alone.size());
    EXPECT_EQ(both[500].magnitude, alone[500].magnitude);

    splice = pole_source();
    splice.elements[0].working_capture = unit_impulse(140'000, 200'000);
    const auto cut = predict_far_field(splice, splice.geometry, false, 0, 0);
    EXPECT_LT(cut[500].magnitude, 1e-12) << "the impulse lay beyond the transform";
}

/// A microphone on the floor hears the image along the same path: it doubles the level at every frequency.
TEST(SplicePrediction, TheFloorImageOfAMicrophoneOnTheFloor) {
    SpliceProject splice = pole_source();
    project::SpeakerGeometry geometry;
    const auto id = geometry.add_enclosure("Ball");
    project::Enclosure& enclosure = *geometry.find_enclosure(id);
    enclosure.shape = project::Sphere{100.0};
    enclosure.floor_mm = 0.0;
    enclosure.horizontal.mic_on_floor = true;
    splice.geometry_snapshot = project::GeometrySnapshot{geometry, id};
    const auto free = predict_far_field(splice, splice.geometry, false, 0, 0);
    const auto floor = predict_far_field(splice, splice.geometry, true, 0, 0);
    ASSERT_EQ(free.size(), floor.size());
    for (const std::size_t k : {10ul, 300ul, 5000ul})
        EXPECT_NEAR(floor[k].magnitude / free[k].magnitude, 2.0, 1e-9) << k;
}

/// Two elements of a box standing over the floor, with their own captures, read by the edge model.
SpliceProject box_with_two_elements() {
    SpliceProject splice;
    splice.geometry = project::Parallelepiped{300, 500, 300, {}, {}};
    splice.transfer_model = 1;
    for (const auto& [kind, sd_cm2, v_mm, delay] : {std::tuple{project::NearFieldElementKind::Driver, 300.0, 100.0, 3},
                                                    {project::NearFieldElementKind::Vent, 40.0, -170.0, 17}}) {
        NearFieldElement element;
        element.kind = kind;
        element.sd_cm2 = sd_cm2;
        element.mic_distance_mm = 5.0;
        element.position = project::OnFace{project::EnclosureFace::Front, 0.0, v_mm};
        element.sample_rate = rate;
        element.working_capture = unit_impulse(static_cast<std::size_t>(delay));
        splice.elements.push_back(element);
    }
    fixtures::stand_over_the_floor(splice, 200.0);
    return splice;
}

/// A prediction through the memo of the last gives, bit for bit, what a fresh one gives, whatever changed between
/// them: what the memo keeps is taken again only for the same inputs.
TEST(SplicePrediction, AMemoGivesWhatAFreshPredictionGives) {
    struct Change {
        const char* what;
        void (*edit)(SpliceProject&);
        bool floor = false;
        double horizontal_deg = 0.0;
    };
    const Change changes[] = {
        {"the first", [](SpliceProject&) {}},
        {"nothing", [](SpliceProject&) {}},
        {"a level", [](SpliceProject& s) { s.elements[0].level_gain_db = 3.0; }},
        {"a sync offset", [](SpliceProject& s) { s.elements[1].manual_sync_offset_ms = 0.4; }},
        {"a position", [](SpliceProject& s) { std::get<project::OnFace>(*s.elements[0].position).v_mm += 10.0; }},
        {"a capture of other samples", [](SpliceProject& s) { s.elements[1].working_capture = unit_impulse(40); }},
        {"an area", [](SpliceProject& s) { s.elements[1].sd_cm2 = 60.0; }},
        {"a microphone distance", [](SpliceProject& s) { s.elements[0].mic_distance_mm = 12.0; }},
        {"the edges", [](SpliceProject& s) { s.baffle_edge = project::RoundEdge{20.0}; }},
        {"the direction", [](SpliceProject&) {}, false, 30.0},
        {"the floor", [](SpliceProject&) {}, true, 30.0},
        {"the floor's height",
         [](SpliceProject& s) {
             s.geometry_snapshot->geometry.find_enclosure(s.geometry_snapshot->enclosure_id)->floor_mm = 500.0;
         },
         true, 30.0},
        {"the box", [](SpliceProject& s) { std::get<project::Parallelepiped>(*s.geometry).depth_mm = 400.0; }, true},
        {"the elements' order", [](SpliceProject& s) { std::swap(s.elements[0], s.elements[1]); }, true},
        {"an element removed", [](SpliceProject& s) { s.elements.pop_back(); }, true},
    };
    SpliceProject splice = box_with_two_elements();
    PredictionMemo memo;
    for (const Change& change : changes) {
        change.edit(splice);
        const auto kept = PreparedPrediction(splice, splice.geometry, {}, &memo)
                              .predict_spectrum(change.floor, change.horizontal_deg, 0.0);
        const auto fresh =
            PreparedPrediction(splice, splice.geometry, {}).predict_spectrum(change.floor, change.horizontal_deg, 0.0);
        ASSERT_FALSE(fresh.empty()) << change.what;
        ASSERT_TRUE(kept == fresh) << "after " << change.what;
    }
}

TEST(SplicePrediction, ElementsOffTheReferenceAxis) {
    SpliceProject splice;
    splice.geometry = project::Parallelepiped{300, 500, 300, {}, {}};
    NearFieldElement cone;
    cone.position = project::OnFace{project::EnclosureFace::Front, 0, 0};
    splice.elements.push_back(cone);
    EXPECT_FALSE(elements_off_reference_axis(splice, *splice.geometry));
    splice.elements.push_back(cone);
    splice.elements[1].position = project::OnFace{project::EnclosureFace::Front, 0, -100};
    EXPECT_TRUE(elements_off_reference_axis(splice, *splice.geometry)) << "5.7° below the axis at 1 m";
}

TEST(SplicePrediction, ElementTransferCurves) {
    const SpliceProject splice = pole_source();
    const auto curves = element_transfer_curves(splice, splice.geometry, 0, 0);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0].label, "Cone");
    ASSERT_EQ(curves[0].curve.size(), 4097u);
    const double f = 200 * rate / 8192.0;
    EXPECT_NEAR(curves[0].curve[200].magnitude, baffle_step_factor(0.1, f), 1e-9);
}

} // namespace
} // namespace korvel::acoustics
