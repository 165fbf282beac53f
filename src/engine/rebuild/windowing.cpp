#include "engine/rebuild/windowing.h"

#include "base/hash.h"
#include "base/log.h"
#include "base/parallel.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/time_window.h"
#include "dsp/signal/units.h"
#include "engine/rebuild/spl_level.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace korvel::engine {
namespace {

using project::Driver;
using project::OffAxisMeasurement;

/// Tells one set of buffers, and the rate that they are read at, from any other.
std::uint64_t measurement_fingerprint(const Driver& driver) {
    SipHasher hasher;
    hasher.write_u64(driver.init_fs);
    for (const OffAxisMeasurement& measurement : driver.measurements) {
        hasher.write_u64(measurement.raw_spk_ir.serial()).write_u64(measurement.spliced_ir.serial());
        hasher.write_u8(measurement.ir_captured_via_software);
    }
    return hasher.finish();
}

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

/// What differs from the state that was last applied.
struct Changes {
    bool window = false;
    bool measurements = false;
    bool microphone = false;
    bool soundcard = false;
    bool level = false;

    bool calibration() const { return microphone || soundcard || level; }
    bool any() const { return window || measurements || calibration(); }
};

Changes changes_since_applied(const Driver& driver) {
    return {
        .window = driver.window_start_ms != driver.applied_window_start_ms ||
                  driver.window_stop_ms != driver.applied_window_stop_ms ||
                  driver.ir_window_enabled != driver.applied_ir_window_enabled ||
                  driver.smart_window != driver.applied_smart_window,
        .measurements = driver.applied_measurement_fingerprint != measurement_fingerprint(driver),
        .microphone = driver.mic_calibration_full != driver.applied_mic_calibration,
        .soundcard = driver.soundcard_calibration_full != driver.applied_soundcard_calibration,
        .level = !same_bits(spl_level_db(driver), driver.applied_level_db) ||
                 !same_bits(driver.level_offset_db, driver.applied_level_offset_db),
    };
}

Samples scaled(const Samples& samples, double gain) {
    if (gain == 1.0)
        return samples;
    dsp::Signal copy = samples.to_vector();
    dsp::scale(copy, gain);
    return copy;
}

void window_measurement(Driver& driver, std::size_t index, bool use_calibrated) {
    OffAxisMeasurement& measurement = driver.measurements[index];
    if (measurement.raw_spk_ir.empty()) {
        measurement.windowed_ir = {};
        return;
    }
    // The SPL calibration describes our own input, so it says nothing about an imported file.
    const double level_db =
        (measurement.ir_captured_via_software ? driver.applied_level_db : 0.0) + driver.level_offset_db;
    const Samples& source = use_calibrated ? measurement.calibrated_ir : measurement.source_ir();
    measurement.windowed_ir =
        scaled(window_and_truncate_ir(driver, source, measurement.raw_spk_ir.size()), dsp::db_to_amplitude(level_db));
    log::debug("[Driver {}] update_windowed_ir: measurement {}: raw_len={}, spliced={}, corrected={}, windowed_len={}",
               driver.id, index, measurement.raw_spk_ir.size(), !measurement.spliced_ir.empty(), use_calibrated,
               measurement.windowed_ir.size());
}

} // namespace

Samples window_and_truncate_ir(const project::DriverSettings& driver, const Samples& ir, std::size_t reference_length) {
    constexpr double tolerance_ms = 0.001;
    const auto fs = static_cast<double>(driver.init_fs);
    const double length_ms = static_cast<double>(reference_length) * 1000.0 / fs;
    const bool gated = driver.ir_window_enabled && (std::abs(driver.window_start_ms) >= tolerance_ms ||
                                                    std::abs(driver.window_stop_ms - length_ms) >= tolerance_ms);
    const Samples windowed =
        gated ? dsp::apply_time_window(ir, driver.smart_window, driver.window_start_ms, driver.window_stop_ms, fs) : ir;
    if (driver.init_fs == 0 || windowed.empty())
        return windowed;
    return project::truncate_ir_after_peak(windowed, driver.init_fs);
}

bool has_unbuilt_measurement(const Driver& driver) {
    return std::ranges::any_of(driver.measurements, [](const OffAxisMeasurement& measurement) {
        return !measurement.raw_spk_ir.empty() && measurement.windowed_ir.empty();
    });
}

bool windowed_irs_are_current(const Driver& driver) {
    return !changes_since_applied(driver).any() && !has_unbuilt_measurement(driver);
}

Driver record_applied_state(Driver driver) {
    if (changes_since_applied(driver).calibration())
        driver.mark_changed();
    driver.applied_window_start_ms = driver.window_start_ms;
    driver.applied_window_stop_ms = driver.window_stop_ms;
    driver.applied_ir_window_enabled = driver.ir_window_enabled;
    driver.applied_smart_window = driver.smart_window;
    driver.applied_mic_calibration = driver.mic_calibration_full;
    driver.applied_soundcard_calibration = driver.soundcard_calibration_full;
    driver.applied_level_db = spl_level_db(driver);
    driver.applied_level_offset_db = driver.level_offset_db;
    driver.applied_measurement_fingerprint = measurement_fingerprint(driver);
    return driver;
}

Driver update_windowed_ir(Driver driver, const StepObserver& calibration_progress,
                          const StepObserver& window_progress) {
    if (driver.measurements.empty())
        return driver;
    log::debug("[Driver {}] update_windowed_ir: enabled={}, start={:.3}ms, stop={:.3}ms, smart={}", driver.id,
               driver.ir_window_enabled, driver.window_start_ms, driver.window_stop_ms, driver.smart_window);
    const Changes changes = changes_since_applied(driver);
    const bool has_unbuilt = has_unbuilt_measurement(driver);
    log::debug("[Driver {}] update_windowed_ir: params_changed={}, measurements_changed={}, cal_changed={}, "
               "soundcard_cal_changed={}, level_changed={}, has_unbuilt={}",
               driver.id, changes.window, changes.measurements && !has_unbuilt, changes.microphone, changes.soundcard,
               changes.level, has_unbuilt);
    if (!changes.any() && !has_unbuilt) {
        log::debug("[Driver {}] update_windowed_ir: No changes, skipping", driver.id);
        return driver;
    }

    HandedBack<bool> calibrated = calibrate_measurements(record_applied_state(std::move(driver)), calibration_progress);
    Driver& windowed = calibrated.copy;
    parallel_for(windowed.measurements.size(), [&](std::size_t index) {
        window_measurement(windowed, index, calibrated.found);
        if (window_progress)
            window_progress();
    });
    return std::move(windowed);
}

} // namespace korvel::engine
