#include "app/splice/tests/support/vented_box.h"

#include "acoustics/solve/solve_store.h"
#include "dsp/signal/fft.h"

#include <cmath>
#include <numbers>

namespace korvel::app::fixtures {
namespace {

using Complex = std::complex<double>;
using project::NearFieldElement;
using project::NearFieldElementKind;

constexpr double pi = std::numbers::pi;
constexpr double sound_speed = 343.0;
constexpr std::size_t capture_length = 1 << 16;
constexpr double distance_m = 0.005;
constexpr double vent_below_m = 0.17;
constexpr double chain_gain = 1e-3;

/// Its net flow a fourth-order Butterworth high-pass at the tuning, its port's losses a Q of 7. The port lets out what
/// the box pressure pushes through its mass, U_port = -U / (s² + s/Q), and the cone moves the rest, s = jf/f_b.
std::pair<Complex, Complex> cone_and_port_flows(double tuning_hz, double freq_hz) {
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

/// Band-limited smoothly, the same for every capture, so that their pulses do not ring round them.
double chain_band(double freq_hz) {
    return std::exp(-(freq_hz / 3000.0) * (freq_hz / 3000.0));
}

NearFieldElement element(NearFieldElementKind kind, std::string label, double radius_m, double v_mm) {
    NearFieldElement out;
    out.kind = kind;
    out.label = std::move(label);
    out.sd_cm2 = pi * radius_m * radius_m * 1e4;
    out.mic_distance_mm = distance_m * 1000.0;
    out.position = project::OnFace{project::EnclosureFace::Front, 0.0, v_mm};
    out.sample_rate = static_cast<std::size_t>(vented_box_rate);
    return out;
}

} // namespace

project::SpliceProject vented_box_splice(double tuning_hz) {
    acoustics::boundary_elements_enabled = false; // The fitted coupling and the edge model, with nothing to solve.
    project::SpliceProject splice;
    splice.geometry = project::Parallelepiped{3000, 3000, 400, {}, {}};
    splice.elements = {element(NearFieldElementKind::Driver, "Cone", 0.065, 0.0),
                       element(NearFieldElementKind::Vent, "Port", 0.025, -vent_below_m * 1000.0)};
    const double apart_m = std::hypot(vent_below_m, distance_m);
    for (std::size_t own = 0; own < 2; ++own) {
        const double a = own == 0 ? 0.065 : 0.025;
        std::vector<Complex> bins(capture_length / 2 + 1);
        for (std::size_t k = 1; k < capture_length / 2; ++k) {
            const double f = static_cast<double>(k) * vented_box_rate / capture_length;
            const double wave = 2.0 * pi * f / sound_speed;
            const auto [cone, port] = cone_and_port_flows(tuning_hz, f);
            const Complex mine = own == 0 ? cone : port;
            const Complex other = own == 0 ? port : cone;
            const Complex heard =
                mine * piston_on_axis(a, distance_m, wave) + other * baffled_point_source(apart_m, wave);
            bins[k] = Complex(0.0, 2.0 * pi * f) * heard * std::polar(chain_gain * chain_band(f), -2.0 * pi * f * 0.01);
        }
        splice.elements[own].working_capture = Samples(dsp::irfft(std::move(bins), capture_length));
        splice.elements[own].raw_ir = splice.elements[own].working_capture;
    }
    return splice;
}

Complex vented_box_far_field(double tuning_hz, double distance_m, double freq_hz) {
    const double r = std::hypot(distance_m, vent_below_m / 2.0);
    const auto [cone, port] = cone_and_port_flows(tuning_hz, freq_hz);
    const double wave = 2.0 * pi * freq_hz / sound_speed;
    return Complex(0.0, 2.0 * pi * freq_hz) * (cone + port) * std::exp(Complex(0.0, -wave * r)) / (4.0 * pi * r) *
           chain_gain * chain_band(freq_hz);
}

Samples vented_box_far_capture(double tuning_hz, double distance_m) {
    // Rendered over 5.5 s, so that nothing of the box's decay wraps round into the second kept.
    constexpr std::size_t rendered = 1 << 18;
    std::vector<Complex> bins(rendered / 2 + 1);
    for (std::size_t k = 1; k < rendered / 2; ++k)
        bins[k] = vented_box_far_field(tuning_hz, distance_m, static_cast<double>(k) * vented_box_rate / rendered);
    std::vector<double> samples = dsp::irfft(std::move(bins), rendered);
    samples.resize(static_cast<std::size_t>(vented_box_rate));
    return Samples(std::move(samples));
}

} // namespace korvel::app::fixtures
