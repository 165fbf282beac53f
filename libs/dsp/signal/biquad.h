#pragma once

#include "dsp/signal/types.h"

/// Second-order sections and their formulas, from Bristow-Johnson's Audio EQ Cookbook unless said otherwise.
namespace korvel::dsp {

/// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2); the default passes a signal unchanged.
struct SecondOrderSection {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a0 = 1.0;
    double a1 = 0.0;
    double a2 = 0.0;

    bool operator==(const SecondOrderSection&) const = default;
};

/// A section whose a0 is exactly 1, as every formula here returns it.
using BiquadCoeffs = SecondOrderSection;

/// Sections applied one after the other.
using Cascade = std::vector<SecondOrderSection>;
using CascadeView = std::span<const SecondOrderSection>;

/// The same filter with every coefficient divided by a0.
BiquadCoeffs normalized(const SecondOrderSection& section);

/// The same filter with its output multiplied by a linear gain.
SecondOrderSection with_gain(SecondOrderSection section, double gain);

/// Peak and shelves. Nothing is clamped: the caller keeps q > 0 and 0 < freq_hz < fs / 2.
BiquadCoeffs peaking_biquad(double freq_hz, double gain_db, double q, double fs);
BiquadCoeffs low_shelf_biquad(double freq_hz, double gain_db, double q, double fs);
BiquadCoeffs high_shelf_biquad(double freq_hz, double gain_db, double q, double fs);

/// Second-order all-pass, with the frequency kept between 1 Hz and 0.48 fs and q at 1e-6 or more.
BiquadCoeffs allpass2_biquad(double freq_hz, double q, double fs);

/// First-order all-pass, with the frequency kept between 1 Hz and 0.48 fs.
BiquadCoeffs allpass1_biquad(double freq_hz, double fs);

/// Linkwitz transform with zeros at (f1, q1), poles at (f2, q2) and 0 dB at fs / 2.
/// Frequencies are kept between 1 Hz and 0.45 fs, and each q at 0.1 or more.
BiquadCoeffs asym_low_shelf_biquad(double f1_hz, double q1, double f2_hz, double q2, double fs);

/// The same transform scaled to 0 dB at 0 Hz.
BiquadCoeffs asym_high_shelf_biquad(double f1_hz, double q1, double f2_hz, double q2, double fs);

/// The response of a cascade at one frequency; 1 without sections.
Complex cascade_response_at(CascadeView sections, double freq_hz, double fs);

/// The response of a cascade at `n` frequencies from 0 Hz to fs / 2 inclusive.
ComplexResponse cascade_complex_response(CascadeView sections, std::size_t n, double fs);

} // namespace korvel::dsp
