#include "app/measurements/measurement_list.h"

#include "base/language.h"
#include "base/log.h"
#include "engine/engine.h"
#include "engine/rebuild/auto_window.h"
#include "project/project.h"
#include "project/settings/settings.h"

#include <algorithm>
#include <utility>

namespace korvel::app {
namespace {

using project::Driver;
using project::MeasuredInput;

constexpr AnglePair on_axis{};

/// Its angle on an orbit; nothing when it lies off that orbit.
std::optional<std::int32_t> angle_on_orbit(const MeasuredInput& measurement, MeasurementAxis axis) {
    const std::int32_t angle =
        axis == MeasurementAxis::Horizontal ? measurement.horizontal_angle : measurement.vertical_angle;
    return engine::angles_of(measurement) == angles_on(axis, angle) ? std::optional(angle) : std::nullopt;
}

std::string sweep_line(const MeasuredInput& measurement) {
    if (!measurement.ir_captured_via_software || !(measurement.ess_duration_seconds > 0.0))
        return {};
    std::string line =
        trf("Sweep: {:.0} – {:.0} Hz, {:.1} s", "Balayage\u00a0: {:.0} – {:.0} Hz, {:.1} s",
            measurement.ess_start_freq_hz, measurement.ess_end_freq_hz, measurement.ess_duration_seconds);
    if (measurement.sweep_level_db != 0.0)
        line += user_format(" @ {:.1} dBFS", measurement.sweep_level_db);
    if (measurement.sweep_averages != 0)
        line += trf(", {} avg", ", {} moy.", measurement.sweep_averages);
    return line + '\n';
}

} // namespace

bool has_ir(const Driver& driver) {
    return has_on_axis(driver) || has_off_axis(driver);
}

bool has_on_axis(const Driver& driver) {
    return std::ranges::any_of(driver.measurements, [](const MeasuredInput& measurement) {
        return measurement.is_on_axis() && !measurement.raw_spk_ir.empty();
    });
}

bool has_off_axis(const Driver& driver) {
    return has_ir_besides(driver, on_axis);
}

bool has_ir_besides(const Driver& driver, AnglePair angles) {
    return std::ranges::any_of(driver.measurements, [&](const MeasuredInput& measurement) {
        return engine::angles_of(measurement) != angles && !measurement.raw_spk_ir.empty();
    });
}

bool has_ir_loaded(const Driver& driver) {
    return !driver.measurements.empty() && !driver.measurements.front().raw_spk_ir.empty();
}

double ir_length_ms(const Driver& driver, const MeasuredInput& measurement) {
    if (driver.init_fs == 0)
        return 0.0;
    return static_cast<double>(measurement.raw_spk_ir.size()) * 1000.0 / static_cast<double>(driver.init_fs);
}

double ir_length_ms(const Driver& driver) {
    return driver.measurements.empty() ? 0.0 : ir_length_ms(driver, driver.measurements.front());
}

OrderedEnds ir_window_ends(const Driver& driver) {
    return time_window_ends({0.0, ir_length_ms(driver)});
}

OrderedEnds held_ir_window_ends(const Driver& driver) {
    double longest_ms = 0.0;
    for (const MeasuredInput& measurement : driver.measurements)
        longest_ms = std::max(longest_ms, ir_length_ms(driver, measurement));
    return time_window_ends({0.0, longest_ms});
}

void hold_ir_window(Driver& driver) {
    const OrderedEnds edges = held_ir_window_ends(driver);
    double& start = driver.window_start_ms;
    double& stop = driver.window_stop_ms;
    start = edges.low_reach().clamp(start);
    stop = edges.high_reach().clamp(stop);
    if (!edges.hold(start, stop))
        edges.set_high(start, stop, stop);
}

double windowed_duration_ms(const Driver& driver) {
    const double length_ms = ir_length_ms(driver);
    const double start_ms = std::clamp(driver.window_start_ms, 0.0, length_ms);
    return std::max(0.0, std::clamp(driver.window_stop_ms, 0.0, length_ms) - start_ms);
}

project::Change reset_ir_window(Driver& driver) {
    driver.window_start_ms = 0.0;
    driver.window_stop_ms = ir_length_ms(driver);
    return project::stale_results(driver);
}

project::Change set_auto_ir_window(Driver& driver) {
    const std::optional<engine::TimeWindowEdges> found = engine::auto_ir_window(driver);
    if (!found)
        return project::Change::None;
    constexpr double tolerance_ms = 0.0005;
    bool moved = false;
    for (const auto& [edge_ms, wanted_ms] :
         {std::pair{&driver.window_start_ms, found->start_ms}, std::pair{&driver.window_stop_ms, found->stop_ms}})
        if (std::abs(*edge_ms - wanted_ms) > tolerance_ms) {
            *edge_ms = wanted_ms;
            moved = true;
        }
    return moved ? project::stale_results(driver) : project::Change::None;
}

std::vector<std::int32_t> measured_angles(const Driver& driver, MeasurementAxis axis) {
    std::vector<std::int32_t> angles;
    for (const MeasuredInput& measurement : driver.measurements)
        if (const auto angle = angle_on_orbit(measurement, axis); angle && !measurement.raw_spk_ir.empty())
            angles.push_back(*angle);
    std::ranges::sort(angles);
    angles.erase(std::unique(angles.begin(), angles.end()), angles.end());
    return angles;
}

std::string measurement_info_text(const Driver& driver, const MeasuredInput& measurement) {
    const char* source = measurement.ir_captured_via_software ? tr("Measured with Korvel", "Mesurée avec Korvel")
                                                              : tr("Imported", "Importée");
    return trf("Source: {}\n{}IR length: {:.1} ms @ {} Hz",
               "Source\u00a0: {}\n{}Longueur de la RI\u00a0: {:.1} ms @ {} Hz", source, sweep_line(measurement),
               ir_length_ms(driver, measurement), driver.init_fs);
}

bool can_delete_measurement(const Driver& driver, AnglePair angles) {
    return angles != on_axis || !has_off_axis(driver);
}

project::Change delete_measurement(Driver& driver, AnglePair angles) {
    std::erase_if(driver.measurements,
                  [&](const MeasuredInput& measurement) { return engine::angles_of(measurement) == angles; });
    return project::stale_results(driver);
}

std::size_t mirror_measurements_by_symmetry(Driver& driver, MeasurementAxis axis) {
    std::vector<project::OffAxisMeasurement> copies;
    for (const project::OffAxisMeasurement& source : driver.measurements) {
        const std::optional<std::int32_t> angle = angle_on_orbit(source, axis);
        if (!angle || *angle == std::numeric_limits<std::int32_t>::min())
            continue;
        const AnglePair opposite = angles_on(axis, -*angle);
        if (driver.find_measurement(opposite.horizontal, opposite.vertical))
            continue;
        project::OffAxisMeasurement& copy = copies.emplace_back(source);
        copy.horizontal_angle = opposite.horizontal;
        copy.vertical_angle = opposite.vertical;
        copy.mirrored_by_symmetry = !source.mirrored_by_symmetry;
    }
    driver.measurements.insert(driver.measurements.end(), copies.begin(), copies.end());
    return copies.size();
}

project::Change validate_angle_selector(project::Project& project, project::Settings& settings) {
    std::vector<AnglePair> measured;
    for (const Driver& driver : project.speakers)
        for (const MeasuredInput& measurement : driver.measurements)
            if (driver.enabled && !measurement.raw_spk_ir.empty())
                measured.push_back(engine::angles_of(measurement));
    const auto is_measured = [&](AnglePair angles) { return std::ranges::find(measured, angles) != measured.end(); };

    const AnglePair shown{settings.display_horizontal_angle, settings.display_vertical_angle};
    if (is_measured(shown))
        return project::Change::None;
    const AnglePair next = measured.empty() || is_measured(on_axis) ? on_axis : std::ranges::min(measured);
    settings.display_horizontal_angle = next.horizontal;
    settings.display_vertical_angle = next.vertical;
    log::info("[validate_angle_selector] Reset angle selector from ({}, {}) to ({}, {})", shown.horizontal,
              shown.vertical, next.horizontal, next.vertical);
    return project::Change::Filters;
}

project::Change mark_measurement_stored() {
    return project::Change::Processing | project::Change::Measurements;
}

project::Change mark_measurements_changed(const MeasurementChange& change) {
    return mark_measurement_stored() | validate_angle_selector(change.project, change.settings);
}

} // namespace korvel::app
