#include "engine/driver/distortion.h"

#include "base/log.h"
#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/signal/harmonics.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"
#include "engine/rebuild/calibration.h"
#include "engine/rebuild/spl_level.h"
#include "engine/rebuild/windowing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvel::engine {
namespace {

using project::Driver;
using project::OffAxisMeasurement;

constexpr double magnitude_floor = 1e-12;
constexpr std::size_t harmonics_when_none_analysed = 6;

template <class Lists>
std::vector<Samples> share_each(Lists& lists) {
    return {std::move_iterator(lists.begin()), std::move_iterator(lists.end())};
}

void clear_distortion(OffAxisMeasurement& measurement) {
    measurement.distortion() = {};
    measurement.thd_curve = {};
    measurement.hd_curves.clear();
}

void refresh_harmonics(const Driver& driver, OffAxisMeasurement& measurement, std::size_t fft_len) {
    if (!harmonics_current(driver, measurement, fft_len))
        measurement = compute_measurement_harmonics(std::move(measurement), driver.init_fs, fft_len,
                                                    effective_harmonic_window(driver));
}

dsp::Curve fundamental_of(const Driver& driver, const OffAxisMeasurement& measurement, std::size_t fft_len,
                          const std::optional<DistortionCalibration>& calibration) {
    const auto fs = static_cast<double>(driver.init_fs);
    if (!calibration)
        return dsp::magnitude_spectrum_from_onset(measurement.windowed_ir, fs, fft_len);

    // `windowed_ir` is calibrated already, by filters; start from the capture so that both sides get the same factors.
    const Samples uncalibrated = window_and_truncate_ir(driver, measurement.source_ir(), measurement.raw_spk_ir.size());
    dsp::Curve fundamental = dsp::magnitude_spectrum_from_onset(uncalibrated, fs, fft_len);
    for (dsp::CurvePoint& point : fundamental)
        point.value *= calibration->factor_at(point.freq_hz);
    return fundamental;
}

/// A harmonic is listed under its fundamental, but reached the microphone at a multiple of that frequency.
std::vector<Samples> calibrated_harmonics(std::span<const Samples> spectra, dsp::CurveView fundamental,
                                          const DistortionCalibration& calibration) {
    return parallel_map(spectra.size(), [&](std::size_t k) {
        const auto order = static_cast<double>(k + 2);
        std::vector<double> magnitudes(std::min(spectra[k].size(), fundamental.size()));
        for (std::size_t i = 0; i < magnitudes.size(); ++i)
            magnitudes[i] = spectra[k][i] * calibration.factor_at(order * fundamental[i].freq_hz);
        return Samples(std::move(magnitudes));
    });
}

void store_ratios(OffAxisMeasurement& measurement, dsp::CurveView fundamental) {
    const std::vector<Samples>& harmonics = measurement.calibrated_harmonic_spectra;
    const std::size_t bins = harmonics.empty() ? 0 : std::min(harmonics.front().size(), fundamental.size());
    dsp::Curve total(bins);
    std::vector<dsp::Curve> each(harmonics.size());
    for (std::size_t i = 0; i < bins; ++i) {
        const double freq_hz = fundamental[i].freq_hz;
        const double level = max_of(fundamental[i].value, magnitude_floor);
        double power = 0.0;
        for (std::size_t k = 0; k < harmonics.size(); ++k) {
            const bool reaches = i < harmonics[k].size();
            const double ratio = (reaches ? harmonics[k][i] : magnitude_floor) / level;
            power += ratio * ratio;
            if (reaches)
                each[k].push_back({freq_hz, ratio});
        }
        total[i] = {freq_hz, std::sqrt(power)};
    }
    measurement.thd_raw = std::move(total);
    measurement.hdn_raw.assign(std::move_iterator(each.begin()), std::move_iterator(each.end()));
}

/// Returns the number of harmonics; nothing when the measurement cannot be analysed.
std::optional<std::size_t> analyse_measurement(Driver& driver, std::size_t index, std::size_t fft_len,
                                               const std::optional<DistortionCalibration>& calibration) {
    OffAxisMeasurement& measurement = driver.measurements[index];
    log::debug("[Driver {}] THD measurement {}: @({}°H,{}°V) raw={}, dist={}, windowed={}, sw_cap={}", driver.id, index,
               measurement.horizontal_angle, measurement.vertical_angle, measurement.raw_spk_ir.size(),
               measurement.dist_spk_ir.size(), measurement.windowed_ir.size(), measurement.ir_captured_via_software);
    if (measurement.raw_spk_ir.empty() || measurement.dist_spk_ir.empty() || !measurement.ir_captured_via_software) {
        log::debug("[Driver {}] THD: Skipping measurement {} (missing data or not sw capture)", driver.id, index);
        clear_distortion(measurement);
        return std::nullopt;
    }
    // Right after a capture the windowed response is not built yet: the rebuild that follows builds it, and the
    // distortion is analysed once it is shown.
    if (measurement.windowed_ir.empty()) {
        log::debug("[Driver {}] THD: measurement {} has no windowed response yet", driver.id, index);
        clear_distortion(measurement);
        return std::nullopt;
    }

    refresh_harmonics(driver, measurement, fft_len);
    const dsp::Curve fundamental = fundamental_of(driver, measurement, fft_len, calibration);
    measurement.calibrated_harmonic_spectra =
        calibration ? calibrated_harmonics(measurement.harmonic_spectra, fundamental, *calibration)
                    : measurement.harmonic_spectra;
    store_ratios(measurement, fundamental);
    measurement.thd_data_revision = driver.data_revision();
    measurement.thd_curve = {};
    log::debug("[Driver {}] THD: Computed for measurement {}: {} points, {} harmonics detected", driver.id, index,
               measurement.thd_raw.size(), measurement.hdn_raw.size());
    return measurement.hdn_raw.size();
}

/// The calibration of a driver's captures; nothing when it would change nothing. Refreshes the sound-card filter.
std::optional<DistortionCalibration> distortion_calibration(Driver& driver) {
    const double level_db = spl_level_db(driver) + driver.level_offset_db;
    DistortionCalibration calibration{.level_gain = dsp::db_to_amplitude(level_db),
                                      .sample_rate = static_cast<double>(driver.init_fs)};
    HandedBack<bool> refreshed = generate_soundcard_correction_filter(std::move(driver));
    driver = std::move(refreshed.copy);
    if (refreshed.found)
        calibration.soundcard_magnitude = driver.soundcard_filter_magnitude;
    if (const auto& mic = driver.mic_calibration_full) {
        if (auto curve = dsp::CalibrationCurve::from_points(mic->frequency_error_pairs, mic->sens_factor_db))
            calibration.mic_curve = std::move(*curve);
    }
    if (level_db == 0.0 && calibration.soundcard_magnitude.size() < 2 && !calibration.mic_curve)
        return std::nullopt;
    return calibration;
}

/// Analyses `count` measurements from `first` on, and returns the fewest harmonics found.
std::size_t analyse_measurements(Driver& driver, std::size_t first, std::size_t count, std::size_t fft_len) {
    const std::optional<DistortionCalibration> calibration = distortion_calibration(driver);
    log::debug("[Driver {}] compute_thd: Processing {} measurement(s)", driver.id, count);
    return std::ranges::min(parallel_map(count, [&](std::size_t i) {
        return analyse_measurement(driver, first + i, fft_len, calibration).value_or(harmonics_when_none_analysed);
    }));
}

} // namespace

double DistortionCalibration::factor_at(double freq_hz) const {
    double factor = level_gain;
    if (const std::size_t bins = soundcard_magnitude.size(); bins >= 2) {
        const double position = max_of(static_cast<double>(bins - 1) * 2.0 * freq_hz / sample_rate, 0.0);
        const std::size_t below = std::min(saturate_cast<std::size_t>(position), bins - 2);
        factor *= std::lerp(soundcard_magnitude[below], soundcard_magnitude[below + 1],
                            std::min(position - static_cast<double>(below), 1.0));
    }
    return mic_curve ? factor * dsp::db_to_amplitude(mic_curve->correction_db_at(freq_hz)) : factor;
}

OffAxisMeasurement compute_measurement_harmonics(OffAxisMeasurement measurement, std::size_t sample_rate,
                                                 std::size_t spectrum_points,
                                                 const std::optional<dsp::HarmonicWindow>& window) {
    const dsp::EssSweep sweep{measurement.ess_start_freq_hz, measurement.ess_end_freq_hz,
                              measurement.ess_duration_seconds};
    log::debug("[THD] Analysing harmonics @({}°H,{}°V): ESS {:.2}-{:.2}Hz, {:.2}s, raw={} dist={}",
               measurement.horizontal_angle, measurement.vertical_angle, sweep.start_freq_hz, sweep.end_freq_hz,
               sweep.duration_s, measurement.raw_spk_ir.size(), measurement.dist_spk_ir.size());
    dsp::EssHarmonicResult found =
        dsp::ess_harmonic_irs(measurement.raw_spk_ir, measurement.dist_spk_ir, static_cast<double>(sample_rate), sweep,
                              spectrum_points, window);
    measurement.harmonic_spectra = share_each(found.harmonic_spectra);
    measurement.harmonic_slices = share_each(found.harmonic_slices);
    measurement.harmonic_peak_samples =
        std::vector<double>(found.harmonic_peak_samples.begin(), found.harmonic_peak_samples.end());
    measurement.harmonic_view_data = share_each(found.window_context_slices);
    measurement.harmonic_side_data = std::move(found.window_context_peak_offsets);
    measurement.thd_harmonic_window = window;
    measurement.thd_spectrum_points = spectrum_points;
    measurement.thd_computed_fs = sample_rate;
    return measurement;
}

namespace {

/// Analyses the distortion of the driver's captures, and returns the fewest harmonics found.
std::size_t analyse_distortion(Driver& driver, std::size_t fft_len, std::optional<AnglePair> angles) {
    if (std::ranges::none_of(driver.measurements, &OffAxisMeasurement::ir_captured_via_software)) {
        log::info("[compute_thd_after_capture] No software captures found, clearing THD");
        std::ranges::for_each(driver.measurements, clear_distortion);
        log::debug("[Driver {}] No software captures, THD cleared", driver.id);
        return 0;
    }
    if (angles) {
        if (const OffAxisMeasurement* found = driver.find_measurement(angles->horizontal, angles->vertical))
            return analyse_measurements(driver, found - driver.measurements.data(), 1, fft_len);
        log::warn("[Driver {}] compute_thd_after_capture: no measurement at ({}°H,{}°V)", driver.id, angles->horizontal,
                  angles->vertical);
        return 0;
    }
    const std::size_t fewest = analyse_measurements(driver, 0, driver.measurements.size(), fft_len);
    if (fewest == 0) {
        log::warn("[Driver {}] No harmonics detected (insufficient SNR), clearing all THD data", driver.id);
        std::ranges::for_each(driver.measurements, clear_distortion);
    }
    return fewest;
}

} // namespace

HandedBack<std::size_t> compute_thd_after_capture(Driver driver, std::size_t fft_len, std::optional<AnglePair> angles) {
    const std::size_t fewest = analyse_distortion(driver, fft_len, angles);
    return {std::move(driver), fewest};
}

} // namespace korvel::engine
