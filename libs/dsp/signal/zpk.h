#pragma once

#include "dsp/signal/biquad.h"

/// Crossover filters as zeros, poles and a gain: analog prototype, frequency transform, bilinear transform.
namespace korvel::dsp {

/// A transfer function in the s or z plane. The filters designed here only ever have real zeros.
struct ZeroPoleGain {
    std::vector<double> zeros;
    std::vector<Complex> poles;
    double gain = 1.0;
};

enum class AnalogPrototype { Butterworth, Bessel };
enum class FilterBand { LowPass, HighPass };

/// The analog Butterworth low-pass with its corner at 1 rad/s; no poles for an order below 1.
ZeroPoleGain butterworth_prototype_zpk(int order);

/// The analog Bessel low-pass with the high-frequency asymptote of the Butterworth of the same order.
ZeroPoleGain bessel_prototype_zpk(int order);

/// An analog prototype moved to the corner `wo` in rad/s.
ZeroPoleGain lowpass_to_lowpass_zpk(ZeroPoleGain prototype, double wo);

/// An analog prototype turned into the high-pass with the corner `wo` in rad/s.
ZeroPoleGain lowpass_to_highpass_zpk(ZeroPoleGain prototype, double wo);

/// The digital low-pass or high-pass at `freq_hz`, by the prewarped bilinear transform.
ZeroPoleGain design_iir_prototype_zpk(int order, FilterBand band, AnalogPrototype prototype, double freq_hz, double fs);

/// A filter in series with itself: the Linkwitz-Riley made from a Butterworth of half its order.
ZeroPoleGain squared_zpk(const ZeroPoleGain& filter);

/// The response of a digital filter at `n` frequencies i * fs / n around the whole unit circle.
ComplexResponse zpk_frequency_response(const ZeroPoleGain& filter, std::size_t n, double fs);

/// A digital filter as sections with a0 = 1: the gain in the first, the poles nearest the unit circle in the last.
Cascade zpk_to_sos(const ZeroPoleGain& filter);

} // namespace korvel::dsp
