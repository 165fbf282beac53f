#include "acoustics/splice/far_field.h"

#include "dsp/signal/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

constexpr double fs = 48'000.0;

dsp::Signal impulses(std::initializer_list<std::pair<std::size_t, double>> taps, std::size_t length = 4800) {
    dsp::Signal out(length);
    for (const auto& [at, value] : taps)
        out[at] = value;
    return out;
}

/// An empty window gives no response: before its window is set, a far field must not read as silence.
TEST(FarField, AnEmptyWindowGivesNoResponse) {
    const dsp::Signal ir = impulses({{300, 1.0}});
    EXPECT_FALSE(windowed_far_field_response(ir, fs, 0.0, 0.0));
    EXPECT_FALSE(windowed_far_field_response(ir, fs, 12.0, 5.0));
    EXPECT_FALSE(windowed_far_field_response({}, fs, 0.0, 10.0));
    EXPECT_FALSE(windowed_far_field_response(ir, 0.0, 0.0, 10.0));
    const auto prediction = dsp::ir_to_frequency_response(impulses({{0, 1.0}}), fs, far_field_length);
    EXPECT_FALSE(cross_correlation_lag(prediction, ir, fs, 0.0, 0.0));
    EXPECT_FALSE(windowed_prediction_response(prediction, fs, 3.0, 3.0));
}

/// An impulse inside the window keeps its magnitude and its delay, and its response turns back into it.
TEST(FarField, WindowedResponseAndBack) {
    const dsp::Signal ir = impulses({{300, 0.5}});
    const auto response = windowed_far_field_response(ir, fs, 0.0, 20.0);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->size(), far_field_length / 2 + 1);
    for (const std::size_t k : {1ul, 1000ul, 40'000ul}) {
        EXPECT_NEAR((*response)[k].magnitude, 0.5, 1e-12);
        const double phase = -2.0 * std::numbers::pi * static_cast<double>(k) * 300.0 / far_field_length;
        EXPECT_NEAR(std::remainder((*response)[k].phase_rad - phase, 2.0 * std::numbers::pi), 0.0, 1e-9);
    }
    const dsp::Signal back = response_to_impulse(*response);
    ASSERT_EQ(back.size(), far_field_length);
    EXPECT_NEAR(back[300], 0.5, 1e-12);
    EXPECT_NEAR(back[299], 0.0, 1e-12);
}

/// The lag is the most positive peak of the correlation: a far field of the other polarity aligns on its positive
/// lobe, and one earlier than the prediction lands at the top of the range.
TEST(FarField, TheLagTakesTheMostPositivePeak) {
    const auto prediction = dsp::ir_to_frequency_response(impulses({{10, 1.0}}), fs, far_field_length);
    EXPECT_EQ(cross_correlation_lag(prediction, impulses({{310, 1.0}}), fs, 0.0, 20.0), 300u);
    EXPECT_EQ(cross_correlation_lag(prediction, impulses({{310, -1.0}, {360, 0.4}}), fs, 0.0, 20.0), 350u);
    EXPECT_EQ(cross_correlation_lag(prediction, impulses({{9, 1.0}}), fs, 0.0, 20.0), far_field_length - 1);

    const auto aligned = aligned_prediction_response(prediction, impulses({{310, 1.0}}), fs, 0.0, 20.0);
    const auto measured = windowed_far_field_response(impulses({{310, 1.0}}), fs, 0.0, 20.0);
    ASSERT_TRUE(aligned && measured);
    EXPECT_NEAR(std::remainder((*aligned)[5000].phase_rad - (*measured)[5000].phase_rad, 2.0 * std::numbers::pi), 0.0,
                1e-6);
}

TEST(FarField, BlendCrossesOverInLogFrequency) {
    const dsp::ResponseCurve first{{50.0, 1.0, 0.0},
                                   {100.0, 1.0, 0.0},
                                   {std::sqrt(100.0 * 400.0), 1.0, 0.0},
                                   {400.0, 1.0, 0.0},
                                   {800.0, 1.0, 0.0}};
    dsp::ResponseCurve second = first;
    for (auto& point : second)
        point.magnitude = 3.0;
    const auto joined = blend_responses(first, second, 100.0, 400.0);
    ASSERT_EQ(joined.size(), 5u);
    EXPECT_EQ(joined[0].magnitude, 1.0);
    EXPECT_EQ(joined[1].magnitude, 1.0);
    EXPECT_NEAR(joined[2].magnitude, 2.0, 1e-12);
    EXPECT_EQ(joined[3].magnitude, 3.0);
    EXPECT_EQ(joined[4].magnitude, 3.0);
}

/// The spectra's forms of the lag and the blend give what the curves' forms give, within the rounding of the curves'
/// unwrapped phases (hundreds of radians at the top of the band).
TEST(FarField, SpectraAgreeWithTheirCurves) {
    const dsp::Signal prediction_ir = impulses({{10, 1.0}, {12, -0.3}, {40, 0.1}}, far_field_length);
    const dsp::Signal far_ir = impulses({{310, 0.8}, {313, -0.2}, {500, 0.3}});
    const auto prediction = windowed_far_field_spectrum(prediction_ir, fs, 0.0, 20.0);
    const auto measured = windowed_far_field_spectrum(far_ir, fs, 0.0, 20.0);
    const auto prediction_curve = windowed_far_field_response(prediction_ir, fs, 0.0, 20.0);
    const auto measured_curve = windowed_far_field_response(far_ir, fs, 0.0, 20.0);
    ASSERT_TRUE(prediction && measured && prediction_curve && measured_curve);
    EXPECT_EQ(cross_correlation_lag(*prediction, *measured), 300u);
    EXPECT_EQ(cross_correlation_lag(*prediction_curve, *measured_curve), 300u);

    const double bin_hz = fs / static_cast<double>(far_field_length);
    const FarFieldSpectrum joined = blend_spectra(*prediction, *measured, bin_hz, 150.0, 900.0);
    const dsp::ResponseCurve joined_curve = blend_responses(*prediction_curve, *measured_curve, 150.0, 900.0);
    ASSERT_EQ(joined.size(), joined_curve.size());
    for (std::size_t k = 0; k < joined.size(); ++k)
        ASSERT_NEAR(std::abs(joined[k] - std::polar(joined_curve[k].magnitude, joined_curve[k].phase_rad)), 0.0, 1e-11)
            << k;
    const dsp::Signal back = spectrum_to_impulse(joined);
    const dsp::Signal back_curve = response_to_impulse(joined_curve);
    for (std::size_t i = 0; i < back.size(); ++i)
        ASSERT_NEAR(back[i], back_curve[i], 1e-12) << i;
}

} // namespace
} // namespace korvel::acoustics
