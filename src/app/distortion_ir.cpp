#include "app/distortion_ir.h"

#include "dsp/signal/peak_timing.h"
#include "engine/driver/distortion.h"
#include "project/drivers_landing.h"

#include <algorithm>
#include <utility>

namespace korvel::app {
namespace {

using dsp::HarmonicWindow;
using project::Driver;
using project::effective_harmonic_window;
using project::OffAxisMeasurement;

constexpr double full_highlight_s = 3.0;
constexpr double fading_highlight_s = 2.0;
constexpr double faintest_highlight = 0.05;

} // namespace

bool HarmonicsRequest::same_target(const HarmonicsRequest& other) const {
    return driver_index == other.driver_index && horizontal_deg == other.horizontal_deg &&
           vertical_deg == other.vertical_deg && window == other.window && spectrum_points == other.spectrum_points;
}

std::optional<double> highlight_strength(double elapsed_s) {
    elapsed_s = std::max(elapsed_s, 0.0);
    if (elapsed_s < full_highlight_s)
        return 1.0;
    const double strength = 1.0 - (elapsed_s - full_highlight_s) / fading_highlight_s;
    return strength > faintest_highlight ? std::optional(strength) : std::nullopt;
}

const OffAxisMeasurement* distortion_measurement(const Driver& driver, std::int32_t horizontal_deg,
                                                 std::int32_t vertical_deg) {
    if (const OffAxisMeasurement* shown = driver.find_measurement(horizontal_deg, vertical_deg))
        return shown;
    return driver.measurements.empty() ? nullptr : &driver.measurements.front();
}

bool has_harmonic_capture(const OffAxisMeasurement& measurement) {
    return measurement.ir_captured_via_software && !measurement.raw_spk_ir.empty() && !measurement.dist_spk_ir.empty();
}

bool harmonics_match(const Driver& driver, const OffAxisMeasurement& measurement, std::size_t spectrum_points,
                     bool need_ungated) {
    return project::harmonics_current(driver, measurement, spectrum_points) &&
           (!need_ungated || !measurement.harmonic_view_data.empty());
}

std::optional<HarmonicWindow> initial_manual_window(const Driver& driver, std::int32_t horizontal_deg,
                                                    std::int32_t vertical_deg) {
    const OffAxisMeasurement* measurement = driver.find_measurement(horizontal_deg, vertical_deg);
    if (driver.init_fs == 0 || !driver.ir_window_enabled || !measurement)
        return std::nullopt;
    const auto fs = static_cast<double>(driver.init_fs);
    const double peak_ms = dsp::ir_peak_position(measurement->source_ir().span(), fs) * 1000.0 / fs;
    return HarmonicWindow{.manual = true,
                          .start_ms = driver.window_start_ms - peak_ms,
                          .stop_ms = driver.window_stop_ms - peak_ms,
                          .smart = driver.smart_window};
}

project::Change mark_stale_harmonics(const project::Project& project, std::size_t spectrum_points) {
    project::Change stale = project::Change::Filters;
    for (const Driver& driver : project.speakers) {
        if (std::ranges::any_of(driver.measurements, [&](const OffAxisMeasurement& measurement) {
                return !measurement.harmonic_spectra.empty() &&
                       !project::harmonics_current(driver, measurement, spectrum_points);
            }))
            stale |= project::stale_results(driver);
    }
    return stale;
}

std::optional<OffAxisMeasurement> reanalysed_harmonics(const Driver& driver, std::int32_t horizontal_deg,
                                                       std::int32_t vertical_deg, std::size_t spectrum_points) {
    const OffAxisMeasurement* measurement = driver.find_measurement(horizontal_deg, vertical_deg);
    if (!measurement || !has_harmonic_capture(*measurement))
        return std::nullopt;
    const std::optional<HarmonicWindow> wanted = effective_harmonic_window(driver);
    if (harmonics_match(driver, *measurement, spectrum_points, wanted.has_value()))
        return std::nullopt;
    return engine::compute_measurement_harmonics(*measurement, driver.init_fs, spectrum_points, wanted);
}

project::Change land_harmonics(Driver& driver, OffAxisMeasurement analysed) {
    OffAxisMeasurement* measurement = driver.find_measurement(analysed.horizontal_angle, analysed.vertical_angle);
    // A capture stored there since brought its own analysis, which one of the capture it replaced must not overwrite.
    if (!measurement || !project::same_capture(*measurement, analysed))
        return project::Change::None;
    // Spectra of the same capture computed alike are the same: only the ungated views came, and the curves stand.
    const bool spectra_changed = measurement->harmonic_spectra.empty() ||
                                 measurement->thd_harmonic_window != analysed.thd_harmonic_window ||
                                 measurement->thd_spectrum_points != analysed.thd_spectrum_points ||
                                 measurement->thd_computed_fs != analysed.thd_computed_fs;
    // The recompute analyses again ratios computed before the driver's last change, or none, by itself: only ratios
    // of its current revision would be kept from the spectra that they no longer match.
    const bool ratios_kept = !measurement->thd_raw.empty() && measurement->thd_data_revision == driver.data_revision();
    measurement->distortion() = std::move(analysed.distortion());
    return spectra_changed && ratios_kept ? project::stale_results(driver) : project::Change::None;
}

project::Change toggle_distortion_ir_window(project::Project& project, DistortionIrWindow& window,
                                            std::size_t spectrum_points) {
    if (window.open)
        return close_distortion_ir_window(project, window, spectrum_points);
    window.open = !project.is_room_calibration();
    return project::Change::None;
}

project::Change close_distortion_ir_window(project::Project& project, DistortionIrWindow& window,
                                           std::size_t spectrum_points) {
    window.open = false;
    if (std::exchange(window.edit_settling, false))
        return mark_stale_harmonics(project, spectrum_points);
    return project::Change::None;
}

} // namespace korvel::app
