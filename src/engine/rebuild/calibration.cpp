#include "engine/rebuild/calibration.h"

#include "base/clock.h"
#include "base/hash.h"
#include "base/log.h"
#include "base/numeric.h"
#include "dsp/signal/calibration.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/kirkeby.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace korvel::engine {
namespace {

using project::Driver;
using project::OffAxisMeasurement;
using project::SoundcardCalibration;

/// A key of 0 stands for none.
std::uint64_t nonzero_key(const SipHasher& hasher) {
    return hasher.finish() | 1;
}

std::uint64_t soundcard_key(const SoundcardCalibration& card, std::size_t init_fs) {
    SipHasher hasher;
    hasher.write_u64(card.raw_ir.hash()).write_f64(card.sample_rate);
    return nonzero_key(hasher.write_f64(card.sweep_start_freq).write_f64(card.sweep_end_freq).write_u64(init_fs));
}

std::uint64_t calibration_key(const Driver& driver, bool with_soundcard) {
    SipHasher hasher;
    hasher.write_u64(with_soundcard ? driver.soundcard_filter_key : 0);
    if (const auto& mic = driver.mic_calibration_full)
        hasher.write_u64(mic->frequency_error_pairs.hash()).write_f64(mic->sens_factor_db);
    return nonzero_key(hasher.write_u64(driver.init_fs));
}

/// Corrects in full over the sweep of the loopback measurement, and fades out on both sides of it.
dsp::KirkebyParams correction_band(const SoundcardCalibration& card) {
    const double nyquist_hz = card.sample_rate / 2.0;
    const double start_hz = card.sweep_start_freq;
    double top_hz = nyquist_hz / 1.0145;
    if (card.sweep_end_freq > 0.0)
        top_hz = clamp_to(card.sweep_end_freq, std::numbers::sqrt2 * start_hz, top_hz);
    return {.f_low_stop = 0.25 * start_hz,
            .f_low_pass = std::max(start_hz, 0.25 * start_hz),
            .f_high_pass = top_hz,
            .f_high_stop = std::min(2.0 * top_hz, nyquist_hz),
            .in_band_db = -40.0,
            .out_band_db = 20.0};
}

/// Without taps when the calibration cannot be used.
dsp::KirkebyFilter design_soundcard_filter(const SoundcardCalibration& card, std::size_t init_fs) {
    const auto fs = static_cast<double>(init_fs);
    if (!(std::abs(card.sample_rate - fs) < 0.5)) {
        log::warn("[generate_soundcard_correction_filter] '{}' was measured at {:.0} Hz: it cannot correct captures "
                  "at {} Hz",
                  card.name, card.sample_rate, init_fs);
        return {};
    }
    const dsp::KirkebyParams band = correction_band(card);
    Result<dsp::KirkebyFilter> filter = dsp::kirkeby_inverse(card.raw_ir, band, card.sample_rate, fs);
    if (!filter) {
        log::error("[generate_soundcard_correction_filter] Failed to create correction filter: {}", filter.error());
        return {};
    }
    log::debug("[generate_soundcard_correction_filter] Kirkeby filter: {} taps from a {} sample loopback IR, full "
               "correction {:.2} Hz - {:.0} Hz",
               filter->taps.size(), card.raw_ir.size(), band.f_low_pass, band.f_high_pass);
    return std::move(*filter);
}

std::vector<double> bin_magnitudes(dsp::SignalView taps, std::size_t min_len) {
    const std::vector<dsp::Complex> bins = dsp::rfft_next_pow2(taps, min_len);
    std::vector<double> magnitudes(bins.size());
    std::ranges::transform(bins, magnitudes.begin(), dsp::bin_magnitude);
    return magnitudes;
}

/// Empty when the driver has no microphone response to undo, or when its filter cannot be designed.
dsp::Signal microphone_filter(const Driver& driver) {
    const auto& mic = driver.mic_calibration_full;
    if (!mic || driver.init_fs == 0 || mic->frequency_error_pairs.empty())
        return {};
    Result<dsp::Signal> filter = generate_calibration_filter(*mic, driver.init_fs);
    if (!filter) {
        log::error("[generate_calibration_filter] Failed to create calibration filter: {}", filter.error());
        return {};
    }
    log::debug("[generate_calibration_filter] Created minimum-phase filter: {} taps, {} freq points", filter->size(),
               mic->frequency_error_pairs.size());
    return std::move(*filter);
}

std::vector<Samples> corrected_responses(const Driver& driver, std::vector<Samples> responses, bool with_soundcard,
                                         const StepObserver& on_convolution) {
    const auto views = [&] { return std::vector<dsp::SignalView>(responses.begin(), responses.end()); };
    const auto replace = [&](std::vector<dsp::Signal> results) { std::ranges::move(results, responses.begin()); };
    if (with_soundcard) {
        const dsp::KirkebyFilter filter{driver.soundcard_filter.to_vector(), driver.soundcard_filter_centre};
        replace(dsp::correct_captures_with_kirkeby(views(), filter, on_convolution));
    }
    if (const dsp::Signal filter = microphone_filter(driver); !filter.empty())
        replace(dsp::convolve_with_filter(views(), filter, on_convolution));
    return responses;
}

bool refresh_soundcard_filter(Driver& driver) {
    const auto& card = driver.soundcard_calibration_full;
    if (!card || card->raw_ir.empty() || driver.init_fs == 0)
        return false;
    if (const std::uint64_t key = soundcard_key(*card, driver.init_fs); key != driver.soundcard_filter_key) {
        const Stopwatch watch;
        dsp::KirkebyFilter filter = design_soundcard_filter(*card, driver.init_fs);
        log::debug("[Driver {}] Soundcard correction for '{}' designed in {:.0} ms ({} taps)", driver.id, card->name,
                   watch.milliseconds(), filter.taps.size());
        driver.soundcard_filter_magnitude =
            filter.taps.empty() ? Samples() : bin_magnitudes(filter.taps, driver.init_fs);
        driver.soundcard_filter = std::move(filter.taps);
        driver.soundcard_filter_centre = filter.delay;
        driver.soundcard_filter_key = key;
    }
    return !driver.soundcard_filter.empty();
}

bool calibrate_in_place(Driver& driver, const StepObserver& on_convolution) {
    const bool with_soundcard = refresh_soundcard_filter(driver);
    if (!with_soundcard && !driver.mic_calibration_full)
        return false;

    const std::uint64_t key = calibration_key(driver, with_soundcard);
    std::vector<OffAxisMeasurement*> stale;
    std::vector<Samples> sources;
    for (OffAxisMeasurement& measurement : driver.measurements) {
        const bool current =
            measurement.calibration_key == key && measurement.calibration_source.same_buffer(measurement.source_ir());
        if (!current && !measurement.raw_spk_ir.empty()) {
            stale.push_back(&measurement);
            sources.push_back(measurement.source_ir());
        }
    }
    if (stale.empty())
        return true;

    const Stopwatch watch;
    const std::vector<Samples> corrected = corrected_responses(driver, sources, with_soundcard, on_convolution);
    for (std::size_t i = 0; i < stale.size(); ++i) {
        stale[i]->calibrated_ir = corrected[i];
        stale[i]->calibration_source = sources[i];
        stale[i]->calibration_key = key;
    }
    log::debug("[Driver {}] Calibration corrections applied to {} measurement(s) in {:.0} ms", driver.id, stale.size(),
               watch.milliseconds());
    return true;
}

} // namespace

HandedBack<bool> generate_soundcard_correction_filter(Driver driver) {
    const bool usable = refresh_soundcard_filter(driver);
    return {std::move(driver), usable};
}

Result<dsp::Signal> generate_calibration_filter(const project::MicCalibration& mic, std::size_t sample_rate) {
    constexpr std::size_t n_taps = 65536;
    return dsp::design_calibration_filter(mic.frequency_error_pairs, n_taps, mic.sens_factor_db,
                                          static_cast<double>(sample_rate));
}

HandedBack<bool> calibrate_measurements(Driver driver, const StepObserver& on_convolution) {
    const bool calibrated = calibrate_in_place(driver, on_convolution);
    return {std::move(driver), calibrated};
}

} // namespace korvel::engine
