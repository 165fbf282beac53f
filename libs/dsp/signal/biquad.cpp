#include "dsp/signal/biquad.h"

#include "base/numeric.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/units.h"

namespace korvel::dsp {
namespace {

constexpr double allpass_limit = 0.48;
constexpr double linkwitz_limit = 0.45;

/// The Cookbook's intermediate quantities.
struct Cookbook {
    Cookbook(double freq_hz, double gain_db, double q, double fs)
        : a(std::pow(10.0, gain_db / 40.0)), cosine(std::cos(two_pi * freq_hz / fs)),
          alpha(std::sin(two_pi * freq_hz / fs) / (2.0 * q)) {}

    double a;
    double cosine;
    double alpha;
};

/// The frequency raised to 1 Hz (NaN too), then limited to a fraction of the sample rate.
double usable_hz(double freq_hz, double limit, double fs) {
    return min_of(max_of(freq_hz, 1.0), limit * fs);
}

/// The low shelf for a `side` of 1, and for -1 its mirror image about fs / 4, the high shelf.
BiquadCoeffs shelf(const Cookbook& book, double side) {
    const double a = book.a;
    const double cosine = side * book.cosine;
    const double s = 2.0 * std::sqrt(a) * book.alpha;
    return normalized({.b0 = a * ((a + 1.0) - (a - 1.0) * cosine + s),
                       .b1 = side * 2.0 * a * ((a - 1.0) - (a + 1.0) * cosine),
                       .b2 = a * ((a + 1.0) - (a - 1.0) * cosine - s),
                       .a0 = (a + 1.0) + (a - 1.0) * cosine + s,
                       .a1 = side * -2.0 * ((a - 1.0) + (a + 1.0) * cosine),
                       .a2 = (a + 1.0) + (a - 1.0) * cosine - s});
}

/// s^2 + (w / q) s + w^2 through the prewarped bilinear transform, as a polynomial in 1 / z.
struct WarpedResonance {
    WarpedResonance(double freq_hz, double q, double fs) {
        const double k = 2.0 * fs;
        const double w = k * std::tan(pi * usable_hz(freq_hz, linkwitz_limit, fs) / fs);
        const double damping = k * w / max_of(q, 0.1);
        c0 = k * k + damping + w * w;
        c1 = 2.0 * w * w - 2.0 * k * k;
        c2 = k * k - damping + w * w;
    }

    double c0;
    double c1;
    double c2;
};

} // namespace

BiquadCoeffs normalized(const SecondOrderSection& section) {
    const double a0 = section.a0;
    return {section.b0 / a0, section.b1 / a0, section.b2 / a0, 1.0, section.a1 / a0, section.a2 / a0};
}

BiquadCoeffs peaking_biquad(double freq_hz, double gain_db, double q, double fs) {
    const auto [a, cosine, alpha] = Cookbook(freq_hz, gain_db, q, fs);
    return normalized(
        {1.0 + alpha * a, -2.0 * cosine, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosine, 1.0 - alpha / a});
}

BiquadCoeffs low_shelf_biquad(double freq_hz, double gain_db, double q, double fs) {
    return shelf(Cookbook(freq_hz, gain_db, q, fs), 1.0);
}

BiquadCoeffs high_shelf_biquad(double freq_hz, double gain_db, double q, double fs) {
    return shelf(Cookbook(freq_hz, gain_db, q, fs), -1.0);
}

BiquadCoeffs allpass2_biquad(double freq_hz, double q, double fs) {
    const Cookbook book(usable_hz(freq_hz, allpass_limit, fs), 0.0, max_of(q, 1e-6), fs);
    const double middle = -2.0 * book.cosine;
    return normalized({1.0 - book.alpha, middle, 1.0 + book.alpha, 1.0 + book.alpha, middle, 1.0 - book.alpha});
}

BiquadCoeffs allpass1_biquad(double freq_hz, double fs) {
    constexpr double largest_pole = 0.999999;
    const double t = min_of(max_of(std::tan(pi * usable_hz(freq_hz, allpass_limit, fs) / fs), 1e-9), 1e9);
    const double c = clamp_to((t - 1.0) / (t + 1.0), -largest_pole, largest_pole);
    return {c, 1.0, 0.0, 1.0, c, 0.0};
}

BiquadCoeffs asym_low_shelf_biquad(double f1_hz, double q1, double f2_hz, double q2, double fs) {
    const WarpedResonance zeros(f1_hz, q1, fs);
    const WarpedResonance poles(f2_hz, q2, fs);
    return normalized({zeros.c0, zeros.c1, zeros.c2, poles.c0, poles.c1, poles.c2});
}

BiquadCoeffs asym_high_shelf_biquad(double f1_hz, double q1, double f2_hz, double q2, double fs) {
    BiquadCoeffs section = asym_low_shelf_biquad(f1_hz, q1, f2_hz, q2, fs);
    const double dc_gain = (section.b0 + section.b1 + section.b2) / (1.0 + section.a1 + section.a2);
    return std::abs(dc_gain) > 1e-10 ? with_gain(section, 1.0 / dc_gain) : section;
}

SecondOrderSection with_gain(SecondOrderSection section, double gain) {
    section.b0 *= gain;
    section.b1 *= gain;
    section.b2 *= gain;
    return section;
}

Complex cascade_response_at(CascadeView sections, double freq_hz, double fs) {
    const Complex z1 = std::polar(1.0, -two_pi * freq_hz / fs);
    const Complex z2 = multiply(z1, z1);
    Complex response = 1.0;
    for (const SecondOrderSection& s : sections) {
        const Complex numerator = s.b0 + s.b1 * z1 + s.b2 * z2;
        const Complex denominator = s.a0 + s.a1 * z1 + s.a2 * z2;
        response = multiply(response, multiply(numerator, std::conj(denominator)) / std::norm(denominator));
    }
    return response;
}

ComplexResponse cascade_complex_response(CascadeView sections, std::size_t n, double fs) {
    ComplexResponse response{std::vector<Complex>(n), frequencies_to_nyquist(n, fs)};
    for (std::size_t i = 0; i < n; ++i)
        response.values[i] = cascade_response_at(sections, response.freqs_hz[i], fs);
    return response;
}

} // namespace korvel::dsp
