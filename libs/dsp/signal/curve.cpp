#include "dsp/signal/curve.h"

#include <algorithm>
#include <cmath>

namespace korvel::dsp {
namespace {

std::vector<double> column(CurveView curve, double CurvePoint::*member) {
    std::vector<double> values(curve.size());
    std::ranges::transform(curve, values.begin(), member);
    return values;
}

Curve against_frequency(ResponseView response, double ResponsePoint::*member) {
    Curve curve(response.size());
    for (std::size_t i = 0; i < curve.size(); ++i)
        curve[i] = {response[i].freq_hz, response[i].*member};
    return curve;
}

} // namespace

std::vector<double> curve_frequencies(CurveView curve) {
    return column(curve, &CurvePoint::freq_hz);
}

std::vector<double> curve_values(CurveView curve) {
    return column(curve, &CurvePoint::value);
}

Curve make_curve(std::span<const double> freqs_hz, std::span<const double> values) {
    Curve curve(std::min(freqs_hz.size(), values.size()));
    for (std::size_t i = 0; i < curve.size(); ++i)
        curve[i] = {freqs_hz[i], values[i]};
    return curve;
}

Curve response_to_magnitude_pairs(ResponseView response) {
    return against_frequency(response, &ResponsePoint::magnitude);
}

Curve response_to_phase_pairs(ResponseView response) {
    return against_frequency(response, &ResponsePoint::phase_rad);
}

double least_squares_slope(CurveView curve) {
    if (curve.empty())
        return 0.0;
    // Sums taken from the first point keep their digits on a narrow band far from 0 Hz.
    double sum_x = 0.0, sum_y = 0.0, sum_xx = 0.0, sum_xy = 0.0;
    for (const CurvePoint& point : curve) {
        const double x = point.freq_hz - curve.front().freq_hz;
        const double y = point.value - curve.front().value;
        sum_x += x;
        sum_y += y;
        sum_xx += x * x;
        sum_xy += x * y;
    }
    const auto n = static_cast<double>(curve.size());
    const double spread = n * sum_xx - sum_x * sum_x;
    return spread > 0.0 ? (n * sum_xy - sum_x * sum_y) / spread : 0.0;
}

std::vector<double> frequencies_to_nyquist(std::size_t count, double fs) {
    std::vector<double> freqs_hz(count);
    for (std::size_t i = 1; i < count; ++i)
        freqs_hz[i] = static_cast<double>(i) * (fs / 2.0) / static_cast<double>(count - 1);
    return freqs_hz;
}

std::vector<double> log_spaced_frequencies(std::size_t count, double low_hz, double high_hz) {
    if (count == 1)
        return {low_hz};
    const double start = std::log(low_hz);
    const double end = std::log(high_hz);
    std::vector<double> freqs_hz(count);
    for (std::size_t k = 0; k < count; ++k)
        freqs_hz[k] = std::exp(start + static_cast<double>(k) * (end - start) / static_cast<double>(count - 1));
    return freqs_hz;
}

} // namespace korvel::dsp
