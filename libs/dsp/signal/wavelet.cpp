#include "dsp/signal/wavelet.h"

#include "dsp/signal/levels.h"

#include <algorithm>

namespace korvel::dsp {
namespace {

constexpr double alpha = -1.5861342425765887;
constexpr double beta = -0.05298011857295095;
constexpr double gamma = 0.8829110755293985;
constexpr double delta = 0.4435068520511142;
constexpr double detail_gain = 1.1496043988602418;
constexpr double smooth_gain = 0.8698644516247808;

double held_at(const Signal& sequence, std::size_t index) {
    return sequence[std::min(index, sequence.size() - 1)];
}

void predict(Signal& detail, const Signal& smooth, double weight) {
    for (std::size_t i = 0; i < detail.size(); ++i)
        detail[i] += weight * (held_at(smooth, i) + held_at(smooth, i + 1));
}

void update(Signal& smooth, const Signal& detail, double weight) {
    for (std::size_t i = 0; i < smooth.size(); ++i)
        smooth[i] += weight * (held_at(detail, i == 0 ? 0 : i - 1) + held_at(detail, i));
}

/// Leaves the lower half of the spectrum in `smooth`, and returns the upper half.
Signal split_octave(Signal& smooth) {
    Signal detail((smooth.size() + 1) / 2);
    for (std::size_t i = 0; i < detail.size(); ++i) {
        detail[i] = held_at(smooth, 2 * i + 1);
        smooth[i] = smooth[2 * i];
    }
    smooth.resize(detail.size());
    predict(detail, smooth, alpha);
    update(smooth, detail, beta);
    predict(detail, smooth, gamma);
    update(smooth, detail, delta);
    scale(smooth, smooth_gain);
    scale(detail, detail_gain);
    return detail;
}

Signal merge_octave(Signal smooth, Signal detail) {
    smooth.resize(std::max(smooth.size(), detail.size()));
    detail.resize(std::max(detail.size(), smooth.size() - 1));
    scale(smooth, detail_gain);
    scale(detail, smooth_gain);
    update(smooth, detail, -delta);
    predict(detail, smooth, -gamma);
    update(smooth, detail, -beta);
    predict(detail, smooth, -alpha);

    Signal merged(smooth.size() + detail.size());
    for (std::size_t i = 0; i < merged.size(); ++i)
        merged[i] = i % 2 == 0 ? smooth[i / 2] : detail[i / 2];
    return merged;
}

} // namespace

WaveletBands cdf97_decompose(SignalView samples, std::size_t levels) {
    WaveletBands bands{{}, Signal(samples.begin(), samples.end())};
    while (bands.details.size() < levels && bands.approximation.size() > 1)
        bands.details.push_back(split_octave(bands.approximation));
    return bands;
}

Signal cdf97_reconstruct(WaveletBands bands) {
    Signal signal = std::move(bands.approximation);
    for (auto detail = bands.details.rbegin(); detail != bands.details.rend(); ++detail)
        signal = merge_octave(std::move(signal), std::move(*detail));
    return signal;
}

} // namespace korvel::dsp
