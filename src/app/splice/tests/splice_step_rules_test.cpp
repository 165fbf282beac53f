#include "acoustics/splice/far_field.h"
#include "acoustics/splice/matching.h"
#include "app/splice/applied_model.h"
#include "app/splice/far_field_level.h"
#include "app/splice/first_reflection_finding.h"
#include "app/splice/level_matching.h"
#include "app/splice/transition_blend.h"
#include "base/format.h"

#include <gmock/gmock.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace korvel::app {
namespace {

using project::NearFieldElement;
using project::NearFieldElementKind;
using project::SpliceProject;

constexpr double pi = std::numbers::pi;

NearFieldElement element(NearFieldElementKind kind, std::string label, bool captured = true, bool placed = true) {
    NearFieldElement out;
    out.kind = kind;
    out.label = std::move(label);
    out.sd_cm2 = 100.0;
    out.sample_rate = 48'000;
    if (captured) {
        out.raw_ir = Samples(std::vector<double>{0.0, 1.0, 0.5});
        out.working_capture = out.raw_ir;
    }
    if (placed)
        out.position = project::OnFace{project::EnclosureFace::Front, 0.0, 0.0};
    return out;
}

/// 32.123's table: which findings a finalized recipe shows, with which title and anchor.
TEST(SpliceAppliedModel, TheNoteFollowsHowTheRecipeWasApplied) {
    SpliceProject splice;
    splice.geometry = project::Parallelepiped{300, 500, 300, {}, {}};
    splice.elements = {element(NearFieldElementKind::Driver, "Cone"), element(NearFieldElementKind::Vent, "Port")};
    splice.applied_as_flows = true;
    splice.separated_with_boundary_elements = true;

    splice.applied_with_boundary_elements = true;
    auto note = applied_model_note(splice, DrawnModel::EdgeModel, false);
    ASSERT_TRUE(note) << "applied with the boundary elements, reopened with the switch off";
    EXPECT_EQ(note->title, "Applied with boundary elements");
    EXPECT_EQ(note->anchor, "nearfield-splicing#boundary-elements-or-edge-model");
    EXPECT_FALSE(applied_model_note(splice, DrawnModel::BoundaryElements, false));

    splice.applied_with_boundary_elements = false;
    note = applied_model_note(splice, DrawnModel::BoundaryElements, false);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title, "Applied with the edge model");
    EXPECT_FALSE(applied_model_note(splice, DrawnModel::Pending, false)) << "no comparison while solving";

    splice.applied_with_boundary_elements.reset();
    EXPECT_FALSE(applied_model_note(splice, DrawnModel::EdgeModel, false)) << "every element within 2°";
    note = applied_model_note(splice, DrawnModel::EdgeModel, true);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title, "Applied by an earlier version");
    EXPECT_EQ(note->anchor, "nearfield-splicing#boundary-elements-or-edge-model");

    splice.applied_with_boundary_elements = true;
    splice.separated_with_boundary_elements = false;
    note = applied_model_note(splice, DrawnModel::BoundaryElements, false);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title, "Applied by an earlier version");
    EXPECT_EQ(note->anchor, "nearfield-splicing#captures-separated-from-each-other");

    splice.separated_with_boundary_elements = true;
    splice.applied_as_flows = false;
    note = applied_model_note(splice, DrawnModel::BoundaryElements, false);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->anchor, "nearfield-splicing#each-capture-read-as-its-flow");
    note = applied_model_note(splice, DrawnModel::Pending, false);
    ASSERT_TRUE(note) << "an earlier-version finding shows while solving";
    EXPECT_EQ(note->anchor, "nearfield-splicing#boundary-elements-or-edge-model") << "the models are not compared";
    for (NearFieldElement& e : splice.elements)
        e.sd_cm2 = 0.0;
    EXPECT_FALSE(applied_model_note(splice, DrawnModel::BoundaryElements, false)) << "an Sd of 0 is not read";
}

/// Each end is clamped into the bounds of its rule and the stop, where the two cross, is pushed up to the start: the
/// same rule that the fields, the assistant and the project's open keep, a band of one frequency at the least.
TEST(SpliceTransitionBand, KeptWithinItsBoundsEveryFrame) {
    struct Case {
        bool unlocked;
        std::optional<std::pair<double, double>> valid;
        double start, stop, want_start, want_stop;
    };
    for (const Case& c :
         {Case{false, std::pair{200.0, 400.0}, 60, 150, 200, 200},
          Case{false, std::pair{200.0, 400.0}, 500, 600, 400, 400},
          Case{true, std::pair{200.0, 400.0}, 900, 800, 900, 900},
          Case{true, std::pair{200.0, 400.0}, 60, 1500, 60, 1000}, Case{false, std::nullopt, 2, 3, 5, 5},
          Case{false, std::pair{400.0, 300.0}, 250, 350, 400, 400},
          Case{false, std::pair{200.0, 400.0}, 250, 300, 250, 300}}) {
        SCOPED_TRACE(sformat("{} to {}", c.start, c.stop));
        SpliceProject splice;
        splice.blend_range_unlocked = c.unlocked;
        splice.transition_start_hz = c.start;
        splice.transition_stop_hz = c.stop;
        const OrderedEnds ends = hold_transition_band(splice, c.valid);
        EXPECT_DOUBLE_EQ(splice.transition_start_hz, c.want_start);
        EXPECT_DOUBLE_EQ(splice.transition_stop_hz, c.want_stop);
        EXPECT_TRUE(ends.hold(splice.transition_start_hz, splice.transition_stop_hz));
        EXPECT_FALSE(keep_transition_band_within(splice, ends)) << "a band held stays";
    }
}

TEST(SpliceTransitionBand, TheOffsetFollowsTheMatchedOneUntilSetByHand) {
    SpliceProject splice;
    splice.nearfield_time_offset_ms = 2.0;
    EXPECT_FALSE(follow_matched_offset(splice, 2.0004));
    EXPECT_TRUE(follow_matched_offset(splice, 2.001));
    EXPECT_DOUBLE_EQ(splice.nearfield_time_offset_ms, 2.001);
    EXPECT_FALSE(follow_matched_offset(splice, std::nullopt));
    splice.offset_chosen_by_hand = true;
    EXPECT_FALSE(follow_matched_offset(splice, 3.0));
}

/// A pure delay τ has the phase -2π f τ: its slope, and the curves moved onto it by whole turns.
TEST(SpliceTransitionBand, PhaseSlopeAndTurns) {
    const double tau = 0.003;
    dsp::ResponseCurve far;
    for (int k = 0; k <= 2048; ++k)
        far.push_back({0.5 * k, 1.0, -2 * pi * 0.5 * k * tau});
    EXPECT_NEAR(far_field_phase_slope(far, 60), -2 * pi * tau, 1e-9);
    EXPECT_EQ(far_field_phase_slope(far, 2000), 0.0) << "nothing from the band's start up";
    dsp::ResponseCurve wrapped = far;
    for (dsp::ResponsePoint& point : wrapped)
        point.phase_rad = std::remainder(point.phase_rad, 2 * pi);
    EXPECT_NEAR(far_field_phase_slope(wrapped, 60), -2 * pi * tau, 1e-9)
        << "a response's phase, wrapped as a transform gives it, has the slope of its delay";

    dsp::Curve far_phase{{100, 0.1}, {120, 0.2}, {200, 0.3}};
    dsp::Curve turned{{100, 0.1 + 4 * pi}, {120, 0.2 + 4 * pi}, {200, 9.0}};
    turn_onto(turned, far_phase, 90, 150);
    EXPECT_NEAR(turned[0].value, 0.1, 1e-12);
    EXPECT_NEAR(turned[2].value, 9.0 - 4 * pi, 1e-12) << "the whole curve moves";

    SpliceProject splice;
    splice.predicted_level_gain_db = 20.0;
    splice.nearfield_time_offset_ms = 1.0;
    const dsp::ResponseCurve adjusted = adjusted_prediction(far, splice);
    EXPECT_DOUBLE_EQ(adjusted[10].magnitude, 10.0);
    EXPECT_NEAR(adjusted[10].phase_rad, far[10].phase_rad - 2 * pi * 5.0 * 0.001, 1e-12);
}

/// The response at `freq_hz` of the cookbook's high-pass biquad at 48 kHz.
std::complex<double> high_pass(double corner_hz, double q, double freq_hz) {
    const double angle = 2 * pi * corner_hz / 48'000.0;
    const double cos = std::cos(angle);
    const double alpha = std::sin(angle) / (2 * q);
    const std::complex<double> z1 = std::polar(1.0, -2 * pi * freq_hz / 48'000.0);
    return (1 + cos) / 2 * (1.0 - z1) * (1.0 - z1) / (1 + alpha - 2 * cos * z1 + (1 - alpha) * z1 * z1);
}

/// A low-pass of two real poles at `corner_hz`, without zeros, at 48 kHz.
std::complex<double> low_pass(double corner_hz, double freq_hz) {
    const double pole = std::exp(-2 * pi * corner_hz / 48'000.0);
    const std::complex<double> one = (1 - pole) / (1.0 - pole * std::polar(1.0, -2 * pi * freq_hz / 48'000.0));
    return one * one;
}

/// A vented box's fourth-order high-pass at 40 Hz and a low-pass at 6 kHz, minimum-phase, heard `delay_s` late, on the
/// grid of a 131072-point transform at 48 kHz.
dsp::ResponseCurve delayed_box(double delay_s) {
    dsp::ResponseCurve curve;
    for (int k = 0; k <= 65'536; ++k) {
        const double f = k * 48'000.0 / 131'072.0;
        const std::complex<double> h = high_pass(40, 0.5412, f) * high_pass(40, 1.3066, f) * low_pass(6000, f) *
                                       std::polar(1.0, -2 * pi * f * delay_s);
        curve.push_back({f, std::abs(h), std::arg(h)});
    }
    return curve;
}

// The far field and the prediction are one system, the prediction 7 ms later as a sound card's latency leaves the near
// field. Less the far field's delay, every curve shows that system's own phase from the band up, the box's group delay
// in the band turning none of them above it; and the blend is that system.
TEST(SpliceTransitionBand, ThePhaseViewsShowTheSystemsOwnPhaseInOneTimeFrame) {
    const double far_delay_s = 0.0029883; // 1.025 m, not a whole number of samples
    const dsp::ResponseCurve far = delayed_box(far_delay_s);
    SpliceProject splice;
    splice.nearfield_time_offset_ms = -7.0;
    const dsp::ResponseCurve shown = adjusted_prediction(delayed_box(far_delay_s + 0.007), splice);
    for (const auto& [start, stop] : {std::pair{60.0, 150.0}, std::pair{200.0, 400.0}}) {
        const dsp::ResponseCurve blended = acoustics::blend_responses(shown, far, start, stop);
        EXPECT_NEAR(far_field_phase_slope(far, start), -2 * pi * far_delay_s, 2 * pi * 1e-7) << start;
        const BlendPhases phases = blend_phases(far, shown, blended, start, stop);
        double worst_deg = 0;
        for (const dsp::Curve* curve : {&phases.far, &phases.shown, &phases.blended}) {
            for (const dsp::CurvePoint& point : *curve) {
                if (point.freq_hz < start || point.freq_hz > 20'000)
                    continue;
                const dsp::ResponsePoint& system =
                    far[static_cast<std::size_t>(point.freq_hz * 131'072 / 48'000 + 0.5)];
                const double own = system.phase_rad + 2 * pi * system.freq_hz * far_delay_s;
                worst_deg = std::max(worst_deg, std::abs(std::remainder(point.value - own, 2 * pi)) * 180 / pi);
            }
        }
        EXPECT_LT(worst_deg, 0.5) << start;
        // Unwrapped, nothing turns above the band: the curve ends within a turn of where it starts.
        const auto at = [&](const dsp::Curve& curve, double f) {
            return std::ranges::find_if(curve, [&](const dsp::CurvePoint& p) { return p.freq_hz >= f; })->value;
        };
        EXPECT_LT(std::abs(at(phases.blended, 20'000) - at(phases.blended, start)), 2 * pi) << start;
        double worst_db = 0;
        for (std::size_t i = 1; i < blended.size(); ++i)
            if (far[i].freq_hz >= 5 && far[i].freq_hz <= 20'000)
                worst_db = std::max(worst_db, std::abs(20 * std::log10(blended[i].magnitude / far[i].magnitude)));
        EXPECT_LT(worst_db, 1e-6) << "the blend of one system in one time frame is that system";
    }
}

TEST(SpliceFarFieldStep, AnEmptyOrOverlongWindowIsReset) {
    SpliceProject splice;
    EXPECT_TRUE(keep_far_field_window_valid(splice, 500.0));
    EXPECT_EQ(splice.far_field_window_start_ms, 0.0);
    EXPECT_EQ(splice.far_field_window_stop_ms, 20.0);
    EXPECT_FALSE(keep_far_field_window_valid(splice, 500.0));
    EXPECT_TRUE(keep_far_field_window_valid(splice, 12.0)) << "the capture ended before the stop";
    EXPECT_EQ(splice.far_field_window_stop_ms, 12.0);
}

/// With a valid range 200 to 200.5 Hz the level band is the transition band clamped into it, at least 1 % wide;
/// unlocked, clamped into 5 to 1000 Hz.
TEST(SpliceFarFieldStep, LevelBandFallsBackToTheClampedTransitionBand) {
    SpliceProject splice;
    NearFieldElement cone = element(NearFieldElementKind::Driver, "Cone");
    // A ceiling of 1.5 c / circumference at 200.5 Hz.
    const double radius_m = 1.5 * 343.0 / (2 * pi * 200.5);
    cone.sd_cm2 = pi * radius_m * radius_m * 1e4;
    splice.elements = {cone};
    splice.far_field_window_stop_ms = 5.0;
    std::vector<double> far(480);
    far[0] = 1.0;
    // 1000 / (stop - peak) = 200 Hz.
    const auto [low, high] = acoustics::valid_blend_range(splice, far, 48'000);
    ASSERT_NEAR(low, 200.0, 1e-9);
    ASSERT_NEAR(high, 200.5, 1e-6);
    EXPECT_FALSE(wide_valid_blend_range(acoustics::blend_range_limits(splice, far, 48'000)));
    const auto [b_lo, b_hi] = level_match_band(splice, acoustics::blend_range_limits(splice, far, 48'000));
    EXPECT_NEAR(b_lo, 200.0, 1e-9);
    EXPECT_NEAR(b_hi, 1.01 * 200.0, 1e-9);
    splice.blend_range_unlocked = true;
    const auto unlocked = level_match_band(splice, acoustics::blend_range_limits(splice, far, 48'000));
    EXPECT_EQ(unlocked, std::pair(60.0, 150.0));
}

TEST(SpliceFarFieldStep, TheLevelFollowsTheLowFrequenciesUntilSetByHand) {
    SpliceProject splice;
    EXPECT_FALSE(follow_low_frequency_level(splice, 0.004));
    EXPECT_TRUE(follow_low_frequency_level(splice, -61.4));
    EXPECT_DOUBLE_EQ(splice.predicted_level_gain_db, -61.4);
    splice.level_chosen_by_hand = true;
    EXPECT_FALSE(follow_low_frequency_level(splice, -50.0));
    EXPECT_EQ(expected_level_agreement(-61.4 - -61.8), LevelAgreement::Close);
    EXPECT_EQ(expected_level_agreement(-64.0 - -61.8), LevelAgreement::Off);
    EXPECT_EQ(expected_level_agreement(-69.0 - -61.8), LevelAgreement::FarOff);
}

/// A microphone 1000 mm from the baffle and 500 mm above the floor: τ = (√2 − 1) m / 343 m/s, about 828 Hz.
TEST(SpliceFarFieldStep, TheReflectionFloorAndTheRateCheck) {
    SpliceProject splice;
    splice.far_field_ref = project::FarFieldReference{.mic_distance_mm = 1000.0};
    splice.far_field_boundary_mm = 500.0;
    splice.far_field_window_stop_ms = 10.0;
    std::vector<double> far(4800);
    far[96] = 1.0;
    const auto limits = acoustics::blend_range_limits(splice, far, 48'000);
    ASSERT_TRUE(limits.reflection_floor_hz);
    EXPECT_NEAR(*limits.reflection_floor_hz, 343.0 / (std::sqrt(2.0) - 1.0), 1e-9);
    EXPECT_NEAR(*limits.window_floor_hz, 1000.0 / 8.0, 1e-9);
    EXPECT_TRUE(limits.limited_by_reflection());
    EXPECT_EQ(limits.far_field_floor_hz(), limits.reflection_floor_hz);
    EXPECT_FALSE(limits.near_field_ceiling_hz);

    EXPECT_FALSE(mismatched_element_rate(splice, 48'000)) << "an empty splice";
    splice.elements = {element(NearFieldElementKind::Driver, "Cone"), element(NearFieldElementKind::Vent, "Port")};
    splice.elements[1].sample_rate = 96'000;
    EXPECT_EQ(mismatched_element_rate(splice, 48'000), 96'000u);
}

TEST(SpliceFarFieldStep, StoppingBeforeTheReflection) {
    const FirstReflectionFinding finding{.found = true, .delay_ms = 3.0, .direct_ms = 2.0};
    EXPECT_NEAR(reflection_kept_ms(finding, 4.5), 0.0, 1e-12);
    EXPECT_NEAR(reflection_kept_ms(finding, 4.6), 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(stop_before_reflection(finding, 0.0, 100.0), 4.5);
    EXPECT_DOUBLE_EQ(stop_before_reflection(finding, 4.45, 100.0), 4.55) << "0.1 ms past the start";
    EXPECT_DOUBLE_EQ(stop_before_reflection(finding, 0.0, 4.0), 4.0) << "within the capture";
}

TEST(SpliceLevelStep, GroupsAndElementsLeftOut) {
    SpliceProject splice;
    splice.elements = {element(NearFieldElementKind::Driver, "Cone", true, false),
                       element(NearFieldElementKind::Driver, "Cone 2")};
    EXPECT_FALSE(non_driver_group(splice));
    splice.elements.push_back(element(NearFieldElementKind::Vent, "Port", false));
    ASSERT_EQ(non_driver_group(splice), NonDriverGroup::Vents);
    EXPECT_EQ(non_driver_group_label(NonDriverGroup::Vents), "vents");
    splice.elements.push_back(element(NearFieldElementKind::PassiveRadiator, "PR"));
    ASSERT_EQ(non_driver_group(splice), NonDriverGroup::VentsAndPassiveRadiators);
    EXPECT_EQ(non_driver_curve_name(NonDriverGroup::VentsAndPassiveRadiators), "Vents + PRs (with gain)");
    EXPECT_EQ(joined_labels(elements_not_in_prediction(splice)), "Cone, Port");
    EXPECT_EQ(sync_plot_rate(splice), 48'000.0);
    EXPECT_EQ(sync_plot_rate(SpliceProject{}), 48'000.0);
}

} // namespace
} // namespace korvel::app
