#include "dsp/signal/time_window.h"

#include "base/numeric.h"
#include "dsp/signal/fade.h"
#include "dsp/signal/wavelet.h"

namespace korvel::dsp {
namespace {

void fade_in_at(std::span<double> samples, double start_ms, double fs) {
    if (!(start_ms > 0.0))
        return;
    const double sample_ms = 1000.0 / fs;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double progress = (static_cast<double>(i) * sample_ms - start_ms) / time_window_fade_ms;
        if (progress >= 1.0)
            break;
        samples[i] = progress <= 0.0 ? 0.0 : samples[i] * half_cosine_fall(1.0 - progress);
    }
}

void fade_out_at(std::span<double> samples, double stop_ms, double fs) {
    const double sample_ms = 1000.0 / fs;
    for (std::size_t i = samples.size(); i-- > 0;) {
        const double progress = (static_cast<double>(i) * sample_ms - stop_ms) / time_window_fade_ms;
        if (!(progress > 0.0))
            break;
        samples[i] = progress >= 1.0 ? 0.0 : samples[i] * half_cosine_fall(progress);
    }
}

/// Closes one wavelet sequence with a fade centred on the band's own end, or at the end of the sequence.
void fade_out_band(std::span<double> sequence, double stop_ms, const AdaptiveWindowBand& band) {
    const auto samples_in = [&](double ms) { return ms * band.rate_hz / 1000.0; };
    const double end_ms = stop_ms + band.extension_ms;
    const double half_ms = band.taper_ms / 2.0;
    const std::size_t end =
        std::min(saturate_cast<std::size_t>(std::ceil(samples_in(end_ms + half_ms))), sequence.size());
    const std::size_t shortest = std::max<std::size_t>(saturate_cast<std::size_t>(samples_in(time_window_fade_ms)), 1);
    const std::size_t begin =
        std::min(saturate_cast<std::size_t>(samples_in(end_ms - half_ms)), saturating_sub(end, shortest));
    fade_to_silence(sequence.subspan(begin), end - begin);
}

Signal close_each_band(SignalView samples, double stop_ms, double fs) {
    const std::vector<AdaptiveWindowBand> bands = adaptive_window_bands(fs);
    WaveletBands wavelet = cdf97_decompose(samples, bands.size() - 1);
    for (std::size_t level = 0; level < wavelet.details.size(); ++level)
        fade_out_band(wavelet.details[level], stop_ms, bands[level]);
    fade_out_band(wavelet.approximation, stop_ms, bands.back());
    Signal gated = cdf97_reconstruct(std::move(wavelet));
    gated.resize(samples.size());
    return gated;
}

} // namespace

std::vector<AdaptiveWindowBand> adaptive_window_bands(double fs) {
    constexpr double lowest_hz = 5.0;
    const int levels = saturate_cast<std::uint8_t>(std::ceil(std::log2(0.5 * fs / lowest_hz)));
    std::vector<AdaptiveWindowBand> bands;
    for (int level = 1; level <= levels + 1; ++level) {
        const double rate_hz = std::ldexp(fs, -level);
        const double centre_hz = rate_hz * (level <= levels ? 0.75 : 0.25);
        const double period_ms = 1000.0 / centre_hz;
        bands.push_back({period_ms, max_of(0.5 * period_ms, time_window_fade_ms), rate_hz});
    }
    return bands;
}

Signal apply_time_window(SignalView samples, bool adaptive, double start_ms, double stop_ms, double fs) {
    if (start_ms >= stop_ms)
        return Signal(samples.size());
    Signal gated = adaptive ? close_each_band(samples, stop_ms, fs) : Signal(samples.begin(), samples.end());
    if (!adaptive)
        fade_out_at(gated, stop_ms, fs);
    fade_in_at(gated, start_ms, fs);
    return gated;
}

} // namespace korvel::dsp
