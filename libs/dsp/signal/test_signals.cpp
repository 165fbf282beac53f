#include "dsp/signal/test_signals.h"

#include "base/log.h"
#include "base/numeric.h"
#include "base/samples.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/units.h"

#include <map>
#include <mutex>

namespace korvel::dsp {
namespace {

constexpr log::Target log_target{"qel_dsp::signal::test_signals"};

/// The bins of pink noise at -18 dBFS RMS, between Butterworth slopes at 20 Hz and 20 kHz.
std::vector<double> pink_magnitudes(std::size_t n, double fs) {
    std::vector<double> magnitudes(n / 2 + 1);
    for (std::size_t bin = 1; bin < n / 2; ++bin) {
        const auto k = static_cast<double>(bin);
        const double freq_hz = fs * k / static_cast<double>(n);
        magnitudes[bin] =
            1.0 / std::sqrt(k * (1.0 + std::pow(freq_hz / 20000.0, 8)) * (1.0 + std::pow(20.0 / freq_hz, 4)));
    }
    if (const double power = energy(magnitudes); power > 0.0)
        scale(magnitudes, db_to_amplitude(-18.0) * static_cast<double>(n) / std::sqrt(2.0 * power));
    return magnitudes;
}

/// The period that has these magnitudes and Schroeder's phases.
Signal with_schroeder_phases(std::span<const double> magnitudes, std::size_t n) {
    std::vector<Complex> bins(magnitudes.size());
    for (std::size_t k = 1; k < n / 2; ++k)
        bins[k] = std::polar(magnitudes[k], -two_pi * static_cast<double>(k * (k - 1) % n) / static_cast<double>(n));
    return irfft(std::move(bins), n);
}

/// Clips at full scale and then restores the magnitudes, which leaves phases with lower peaks.
Signal lower_crest_factor(Signal period, std::span<const double> magnitudes) {
    for (double& sample : period)
        sample = clamp_to(sample, -1.0, 1.0);
    std::vector<Complex> bins = rfft_padded(period, period.size());
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const double clipped = bin_magnitude(bins[k]);
        bins[k] = clipped > 0.0 ? bins[k] * (magnitudes[k] / clipped) : magnitudes[k];
    }
    return irfft(std::move(bins), period.size());
}

struct CachedPeriod {
    Samples samples;
    bool just_generated = false;
};

/// The period of at least 200 ms for a rate; a caller waits for one that is being generated.
CachedPeriod cached_period(std::uint32_t sample_rate) {
    static std::mutex mutex;
    static std::map<std::uint32_t, Samples> periods;
    const std::scoped_lock lock(mutex);
    Samples& period = periods[sample_rate];
    const bool missing = period.empty();
    if (missing)
        period = generate_test_signal(sample_rate / 5, sample_rate);
    return {period, missing};
}

} // namespace

Signal generate_test_signal(std::size_t length, std::uint32_t sample_rate) {
    const std::size_t n = next_power_of_two(std::max<std::size_t>(length, 256));
    const std::vector<double> magnitudes = pink_magnitudes(n, sample_rate);
    Signal period = with_schroeder_phases(magnitudes, n);
    for (int pass = 0; pass < 100; ++pass)
        period = lower_crest_factor(std::move(period), magnitudes);
    if (const double peak = peak_level(period); peak > 1e-12)
        scale(period, db_to_amplitude(-6.0) / peak);
    return period;
}

Signal test_signal(std::uint32_t sample_rate, double seconds) {
    const std::size_t n = std::isfinite(seconds) ? saturate_cast<std::size_t>(std::ceil(seconds * sample_rate)) : 0;
    return n == 0 ? Signal() : repeat_to_length(cached_period(sample_rate).samples, n);
}

void warm_test_signal_cache(std::uint32_t sample_rate) {
    if (const CachedPeriod period = cached_period(sample_rate); period.just_generated)
        log::debug(log_target,
                   "[warm_test_signal_cache] Pink-noise buffer generated for fs = {} Hz ({} samples = 200 ms)",
                   sample_rate, period.samples.size());
}

Signal repeat_to_length(SignalView buffer, std::size_t n) {
    Signal repeated(buffer.empty() ? 0 : n);
    for (std::size_t first = 0; first < repeated.size(); first += buffer.size())
        std::copy_n(buffer.data(), std::min(buffer.size(), n - first), repeated.data() + first);
    return repeated;
}

} // namespace korvel::dsp
