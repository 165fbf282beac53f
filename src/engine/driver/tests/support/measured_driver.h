#pragma once

#include "dsp/signal/interpolation.h"
#include "dsp/signal/units.h"
#include "engine/directivity/angles.h"
#include "engine/driver/distortion.h"
#include "engine/rebuild/rebuild.h"
#include "project/driver.h"
#include "project/job_key.h"

#include <array>
#include <atomic>
#include <optional>
#include <span>
#include <utility>
#include <vector>

/// Small drivers whose responses are known in closed form.
namespace korvel::engine::fixtures {

inline constexpr std::uint32_t rate = 48000;

/// A pure delay and gain.
inline dsp::Signal pulse(std::size_t at, double amplitude = 1.0, std::size_t length = 2048) {
    dsp::Signal ir(length);
    ir[at] = amplitude;
    return ir;
}

/// Gives the driver this response in one direction, not rebuilt yet.
inline project::OffAxisMeasurement& measure(project::Driver& driver, AnglePair angles, dsp::Signal ir) {
    project::OffAxisMeasurement& measurement = driver.measurement_at_or_insert(angles.horizontal, angles.vertical);
    measurement.raw_spk_ir = std::move(ir);
    return measurement;
}

/// Rebuilds the driver in place, alone, as rebuild_measurements() does; false when it was stopped, which leaves the
/// driver as it was.
inline bool rebuild_driver_measurements(project::Driver& driver, const MeasurementRebuildContext& context,
                                        std::uint32_t target_rate, RebuildStatistics& statistics,
                                        std::atomic<std::uint64_t>* progress = nullptr, const StopToken& stop = {}) {
    std::optional<std::vector<project::Driver>> rebuilt =
        rebuild_measurements({driver}, std::span(&context, 1), target_rate, statistics, progress, stop);
    if (rebuilt)
        driver = std::move(rebuilt->front());
    return rebuilt.has_value();
}

/// Rebuilds the driver in place, without the cache.
inline void rebuild(project::Driver& driver, std::uint32_t target_rate = rate) {
    RebuildStatistics statistics;
    rebuild_driver_measurements(driver, {}, target_rate, statistics);
}

/// Analyses the driver's distortion in place, as compute_thd_after_capture() does, and returns the fewest harmonics.
inline std::size_t analyse_distortion(project::Driver& driver, std::size_t fft_len, std::optional<AnglePair> angles) {
    HandedBack<std::size_t> analysed = compute_thd_after_capture(std::move(driver), fft_len, angles);
    driver = std::move(analysed.copy);
    return analysed.found;
}

/// A rebuilt driver without window or filters, measured on axis.
inline project::Driver measured_driver(dsp::Signal ir = pulse(100)) {
    project::Driver driver;
    driver.init_fs = rate;
    driver.ir_window_enabled = false;
    measure(driver, {}, std::move(ir));
    rebuild(driver);
    return driver;
}

/// Settings that ask for group delay and unwrapped phase, with short transforms.
inline project::RecomputeSettings timing_settings() {
    return {.sample_rate = rate,
            .n_taps = 1024,
            .fft_len = 16384,
            .unwrap_phase = true,
            .show_gd = true,
            .show_phase = true};
}

/// A curve's value at any frequency.
inline double value_at(dsp::CurveView curve, double freq_hz) {
    return dsp::interpolate_linear_at(curve, std::array{freq_hz}).front();
}

/// A linear magnitude's level at any frequency.
inline double db_at(dsp::CurveView magnitude, double freq_hz) {
    return dsp::amplitude_to_db(value_at(magnitude, freq_hz));
}

} // namespace korvel::engine::fixtures
