#include "app/sweep_spectrogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace korvel::app {
namespace {

using project::OffAxisMeasurement;

constexpr double longest_sweep_s = 60.0;
constexpr Text computation_failed{"The computation failed.", "Le calcul a échoué."};

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

SweepSpectrogramKey key_of(const project::Driver& driver, const OffAxisMeasurement& measurement) {
    return {.raw_ir = measurement.raw_spk_ir,
            .dist_ir = measurement.dist_spk_ir,
            .sample_rate = driver.init_fs,
            .start_hz = measurement.ess_start_freq_hz,
            .end_hz = measurement.ess_end_freq_hz,
            .duration_s = measurement.ess_duration_seconds};
}

void take_finished_job(SweepSpectrogramWindow& window) {
    std::optional<std::optional<capture::SweepSpectrogramOutcome>> finished = window.job.poll();
    if (!finished)
        return;
    // A job is polled only while it is the latest, so one that gives nothing has died on the way.
    window.outcome = SweepSpectrogramWindow::Outcome{
        *finished ? std::move(**finished) : capture::SweepSpectrogramOutcome(Phrase(computation_failed)),
        *window.job_key};
    window.job_key.reset();
    window.texture.reset();
    if (*finished)
        ++window.results_received;
}

void start_job(SweepSpectrogramWindow& window, const SweepSpectrogramKey& key, WakeUp wake_up) {
    const capture::CapturedSweep sweep{static_cast<double>(key.sample_rate), key.start_hz, key.end_hz, key.duration_s};
    window.job.start(
        "korvel-sweep-spectrogram",
        [raw = key.raw_ir, dist = key.dist_ir, sweep](const std::atomic<bool>& cancel) {
            return capture::compute_sweep_spectrogram(dist.span(), raw.span(), sweep, cancel);
        },
        std::move(wake_up));
    window.job_key = key;
}

void cancel_job(SweepSpectrogramWindow& window) {
    window.job.cancel();
    window.job_key.reset();
}

} // namespace

bool SweepSpectrogramKey::operator==(const SweepSpectrogramKey& other) const {
    return raw_ir.same_buffer(other.raw_ir) && dist_ir.same_buffer(other.dist_ir) && sample_rate == other.sample_rate &&
           same_bits(start_hz, other.start_hz) && same_bits(end_hz, other.end_hz) &&
           same_bits(duration_s, other.duration_s);
}

void reset_sweep_spectrogram(SweepSpectrogramWindow& window) {
    window.open = false;
    cancel_job(window);
    window.outcome.reset();
    window.texture.reset();
}

const OffAxisMeasurement* sweep_spectrogram_measurement(const project::Driver& driver, std::int32_t horizontal_deg,
                                                        std::int32_t vertical_deg) {
    if (const OffAxisMeasurement* shown = driver.find_measurement(horizontal_deg, vertical_deg))
        return shown;
    return driver.find_measurement(0, 0);
}

bool has_sweep_with_harmonics(const OffAxisMeasurement& measurement) {
    const double start_hz = measurement.ess_start_freq_hz;
    const double duration_s = measurement.ess_duration_seconds;
    return measurement.ir_captured_via_software && !measurement.raw_spk_ir.empty() &&
           !measurement.dist_spk_ir.empty() && start_hz > 0.0 && std::isfinite(start_hz) && duration_s > 0.0 &&
           duration_s <= longest_sweep_s && std::isfinite(measurement.ess_end_freq_hz) &&
           measurement.ess_end_freq_hz > start_hz;
}

SweepSpectrogramShown update_sweep_spectrogram(SweepSpectrogramWindow& window, std::span<const project::Driver> drivers,
                                               std::int32_t horizontal_deg, std::int32_t vertical_deg, WakeUp wake_up) {
    take_finished_job(window);
    if (drivers.empty())
        return SweepSpectrogramShown::NoDrivers;
    window.driver_index = std::min(window.driver_index, drivers.size() - 1);
    const project::Driver& driver = drivers[window.driver_index];
    const OffAxisMeasurement* measurement = sweep_spectrogram_measurement(driver, horizontal_deg, vertical_deg);
    if (!measurement || !has_sweep_with_harmonics(*measurement))
        return SweepSpectrogramShown::NoSweep;

    const SweepSpectrogramKey key = key_of(driver, *measurement);
    const bool settled = window.outcome && window.outcome->key == key;
    if (!settled && window.job_key != key)
        start_job(window, key, std::move(wake_up));
    else if (settled && window.job_running())
        cancel_job(window);

    if (!window.outcome || (!settled && !window.job_running()))
        return SweepSpectrogramShown::Computing;
    const bool is_map =
        std::holds_alternative<std::shared_ptr<const capture::SweepSpectrogramResult>>(window.outcome->value);
    if (is_map)
        return SweepSpectrogramShown::Map;
    return settled ? SweepSpectrogramShown::Error : SweepSpectrogramShown::Computing;
}

} // namespace korvel::app
