#include "acoustics/solve/solve_store.h"
#include "acoustics/splice/prediction.h"
#include "app/splice/level_matching.h"
#include "dsp/signal/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace korvel::app {
namespace {

using Complex = std::complex<double>;
using project::NearFieldElement;
using project::NearFieldElementKind;
using project::SpliceProject;

constexpr double pi = std::numbers::pi;
constexpr double sound_speed = 343.0;
constexpr double rate = 48'000.0;
constexpr std::size_t length = 1 << 16;
constexpr double tuning_hz = 50.0;
constexpr double distance_m = 0.005;
constexpr double vent_below_m = 0.17;

/// A vented box after Thiele and Small: its net flow a fourth-order Butterworth high-pass at the tuning, its port's
/// losses a Q of 7. The port lets out what the box pressure pushes through its mass, U_port = -U / (s² + s/Q), and
/// the cone moves the rest, s = jf/f_b.
std::pair<Complex, Complex> cone_and_port_flows(double freq_hz) {
    const Complex s(0.0, freq_hz / tuning_hz);
    const Complex net = s * s * s * s / ((s * s + s / 0.5412 + 1.0) * (s * s + s / 1.3066 + 1.0));
    const Complex port = -net / (s * s + s / 7.0);
    return {net - port, port};
}

/// Pressure over jωρ on the axis of a baffled piston of radius a at distance z, for a unit flow: the point sources of
/// its face summed, (e^(-jkz) - e^(-jk√(z² + a²))) / (jk πa²).
Complex piston_on_axis(double a, double z, double k) {
    return (std::exp(Complex(0.0, -k * z)) - std::exp(Complex(0.0, -k * std::hypot(z, a)))) /
           (Complex(0.0, k) * pi * a * a);
}

/// A point source on an endless baffle, R away, for a unit flow: e^(-jkR) / (2πR), over jωρ.
Complex baffled_point_source(double r, double k) {
    return std::exp(Complex(0.0, -k * r)) / (2.0 * pi * r);
}

NearFieldElement element(NearFieldElementKind kind, std::string label, double radius_m, double v_mm) {
    NearFieldElement out;
    out.kind = kind;
    out.label = std::move(label);
    out.sd_cm2 = pi * radius_m * radius_m * 1e4;
    out.mic_distance_mm = distance_m * 1000.0;
    out.position = project::OnFace{project::EnclosureFace::Front, 0.0, v_mm};
    out.sample_rate = static_cast<std::size_t>(rate);
    return out;
}

/// The cone (radius 65 mm) and the port (25 mm) of that box on a front of 3 m by 3 m, the port 170 mm under the cone,
/// each captured 5 mm away through one chain, 10 ms into 1.4 s of capture: each microphone hears its own element as
/// the piston it is and the other one as a point source on the baffle.
SpliceProject vented_box() {
    acoustics::boundary_elements_enabled = false; // The fitted coupling and the edge model, with nothing to solve.
    SpliceProject splice;
    splice.geometry = project::Parallelepiped{3000, 3000, 400, {}, {}};
    splice.elements = {element(NearFieldElementKind::Driver, "Cone", 0.065, 0.0),
                       element(NearFieldElementKind::Vent, "Port", 0.025, -vent_below_m * 1000.0)};
    const double apart_m = std::hypot(vent_below_m, distance_m);
    for (std::size_t own = 0; own < 2; ++own) {
        const double a = own == 0 ? 0.065 : 0.025;
        std::vector<Complex> bins(length / 2 + 1);
        for (std::size_t k = 1; k < length / 2; ++k) {
            const double f = static_cast<double>(k) * rate / length;
            const double wave = 2.0 * pi * f / sound_speed;
            const auto [cone, port] = cone_and_port_flows(f);
            const Complex mine = own == 0 ? cone : port;
            const Complex other = own == 0 ? port : cone;
            const Complex heard =
                mine * piston_on_axis(a, distance_m, wave) + other * baffled_point_source(apart_m, wave);
            // Band-limited smoothly, the same for both, so that the pulses of the captures do not ring round them.
            const double band = std::exp(-(f / 3000.0) * (f / 3000.0));
            bins[k] = Complex(0.0, 2.0 * pi * f) * heard * std::polar(1e-3 * band, -2.0 * pi * f * 0.01);
        }
        splice.elements[own].working_capture = Samples(dsp::irfft(std::move(bins), length));
        splice.elements[own].raw_ir = splice.elements[own].working_capture;
    }
    return splice;
}

/// A well-measured vent stays where it is, in any band below the tuning: below it the cone's curve falls toward its
/// notch at the tuning while the port's rises to its peak, so that their plain levels differ by up to 9 dB where
/// their shapes agree.
TEST(SpliceAutoMatch, AWellMeasuredVentOfAVentedBoxKeepsItsLevel) {
    const std::vector<std::pair<double, double>> bands{{10, 40}, {10, 25}, {5, 15}, {20, 45}, {30, 45}, {15, 30}};
    for (const auto& [low_hz, high_hz] : bands) {
        SpliceProject splice = vented_box();
        splice.level_match_low_hz = low_hz;
        splice.level_match_high_hz = high_hz;
        ASSERT_TRUE(auto_match_port_levels(splice)) << low_hz << " to " << high_hz << " Hz";
        EXPECT_NEAR(splice.elements[1].level_gain_db, 0.0, 0.5) << low_hz << " to " << high_hz << " Hz";
        EXPECT_EQ(splice.elements[0].level_gain_db, 0.0);
    }

    // A vent that reads 6 dB low, as a wrong Sd makes it, is brought back.
    SpliceProject quiet = vented_box();
    quiet.elements[1].level_gain_db = -6.0;
    ASSERT_TRUE(auto_match_port_levels(quiet));
    EXPECT_NEAR(quiet.elements[1].level_gain_db, 0.0, 0.5);
}

/// With the vent matched, the predicted sum falls as the box's net flow does below the tuning, 24 dB an octave: what
/// is left of two flows that cancel but for a few per cent.
TEST(SpliceAutoMatch, ThePredictedSumOfTheMatchedBoxFallsAtTwentyFourDecibelsAnOctave) {
    SpliceProject splice = vented_box();
    splice.level_match_low_hz = 10;
    splice.level_match_high_hz = 40;
    ASSERT_TRUE(auto_match_port_levels(splice));
    // The microphone 1 m away, level with the middle of the cone and the port, hears both from one distance.
    splice.far_field_ref = project::FarFieldReference{project::EnclosureFace::Front, 1000.0, 0.0, -85.0};
    const dsp::ResponseCurve far = acoustics::predict_far_field(splice, splice.geometry, false, 0.0, 0.0);
    ASSERT_EQ(far.size(), 65'537u);
    const auto db_at = [&](double f) {
        return 20.0 * std::log10(far[static_cast<std::size_t>(std::round(f * 131'072.0 / rate))].magnitude);
    };
    // Two and three octaves under the tuning, where the net flow is 30 dB under the cone's and the port's and the
    // baffle step of this wide front (some 40 Hz) has not begun.
    const double low_hz = tuning_hz / 8.0;
    EXPECT_NEAR(db_at(2.0 * low_hz) - db_at(low_hz), 24.0, 1.0);
}

} // namespace
} // namespace korvel::app
