#include "app/calibration/spl_reading.h"

#include "base/numeric.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/units.h"
#include "engine/rebuild/spl_level.h"

#include <bit>
#include <numeric>
#include <random>

namespace korvel::app {
namespace {

constexpr double lowest_hz = 20.0;
constexpr double highest_hz = 20000.0;
constexpr double bands_per_octave = 24.0;

double energy(dsp::SignalView signal) {
    return std::inner_product(signal.begin(), signal.end(), signal.begin(), 0.0);
}

/// The bins' share of the mean square, gathered into bands.
dsp::Curve band_powers(std::span<const dsp::Complex> bins, double bin_hz, double scale) {
    dsp::Curve bands(static_cast<std::size_t>(bands_per_octave * std::log2(highest_hz / lowest_hz)) + 1);
    for (std::size_t k = 1; k < bins.size(); ++k) {
        const double freq_hz = static_cast<double>(k) * bin_hz;
        if (freq_hz < lowest_hz || freq_hz > highest_hz)
            continue;
        dsp::CurvePoint& band = bands[static_cast<std::size_t>(bands_per_octave * std::log2(freq_hz / lowest_hz))];
        const double power = scale * std::norm(bins[k]);
        band.freq_hz += freq_hz * power;
        band.value += power;
    }
    std::erase_if(bands, [](const dsp::CurvePoint& band) { return !(band.value > 0.0 && std::isfinite(band.value)); });
    for (dsp::CurvePoint& band : bands)
        band.freq_hz /= band.value;
    return bands;
}

} // namespace

dsp::Signal spl_noise(std::uint32_t sample_rate) {
    const std::size_t n = std::bit_ceil(2 * std::size_t{sample_rate});
    std::mt19937 random;
    std::uniform_real_distribution<double> phase(0.0, dsp::two_pi);
    std::vector<dsp::Complex> bins(n / 2 + 1);
    for (std::size_t k = 1; k < bins.size(); ++k) {
        const double freq_hz = static_cast<double>(k) * sample_rate / static_cast<double>(n);
        if (const double gain = engine::noise_band_gain(freq_hz); gain > 0.0)
            bins[k] = std::polar(gain / std::sqrt(freq_hz), phase(random));
    }
    dsp::Signal noise = dsp::irfft(std::move(bins), n);
    const double gain = std::sqrt(0.5 * static_cast<double>(n) / max_of(energy(noise), 1e-300));
    for (double& sample : noise)
        sample *= gain;
    return noise;
}

double noise_level_ceiling_db(dsp::SignalView noise) {
    constexpr double headroom_db = 0.5;
    double peak = 1.0;
    for (const double sample : noise)
        peak = max_of(peak, std::abs(sample));
    return -headroom_db - dsp::amplitude_to_db(peak);
}

SplReading analyse_spl_reading(std::span<const float> samples, std::uint32_t sample_rate) {
    if (samples.size() < 2)
        return {};
    const auto count = static_cast<double>(samples.size());
    dsp::Signal signal(samples.begin(), samples.end());
    const std::size_t half = signal.size() / 2;
    const auto level_db = [](dsp::SignalView part) { return dsp::amplitude_to_db(std::sqrt(energy(part)), 1e-15); };
    const double drift_db = std::abs(level_db(std::span(signal).first(half)) - level_db(std::span(signal).last(half)));

    // A Hann window, which passes 3/8 of the power.
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] *= 0.5 - 0.5 * std::cos(dsp::two_pi * static_cast<double>(i) / count);
    const std::size_t n = std::bit_ceil(signal.size());
    const double scale = 2.0 / (static_cast<double>(n) * count * 3.0 / 8.0);
    return {band_powers(dsp::rfft_padded(signal, n), sample_rate / static_cast<double>(n), scale), drift_db};
}

dsp::Curve tone_power(const SplReading& reading, double freq_hz) {
    dsp::Curve power = reading.bands;
    std::erase_if(power,
                  [&](const dsp::CurvePoint& band) { return std::abs(std::log2(band.freq_hz / freq_hz)) > 1.0 / 6.0; });
    return power;
}

dsp::Curve weighted_power(const SplReading& reading, project::SplWeighting weighting) {
    dsp::Curve power = reading.bands;
    for (dsp::CurvePoint& band : power)
        band.value *= dsp::db_to_power(engine::spl_weighting_db(weighting, band.freq_hz));
    return power;
}

} // namespace korvel::app
