#include "project/drivers_landing.h"

#include <algorithm>
#include <utility>

namespace korvel::project {
namespace {

/// Whether the measurement was analysed again meanwhile, on the interface thread, as the driver asks now and over the
/// points that the job was given, while the job's copy was analysed otherwise.
bool analysed_since(const Driver& driver, const OffAxisMeasurement& live, const OffAxisMeasurement& computed,
                    std::size_t spectrum_points) {
    return harmonics_current(driver, live, spectrum_points) && !harmonics_current(driver, computed, spectrum_points);
}

SpliceApplicationState application_of(const Driver& driver) {
    return driver.nearfield_splice ? application_state(*driver.nearfield_splice) : SpliceApplicationState{};
}

/// Takes over what the graphs draw of a measurement, apart from its distortion, which the off-axis pass does not
/// compute.
void take_response_curves(MeasurementCurves& curves, MeasurementCurves computed) {
    computed.thd_curve = std::move(curves.thd_curve);
    computed.hd_curves = std::move(curves.hd_curves);
    curves = std::move(computed);
}

} // namespace

bool same_capture(const OffAxisMeasurement& a, const OffAxisMeasurement& b) {
    return a.is_at(b.horizontal_angle, b.vertical_angle) && a.raw_spk_ir.same_buffer(b.raw_spk_ir);
}

SplicedAsGiven SplicedAsGiven::of(const Driver& driver) {
    SplicedAsGiven given{.application = application_of(driver), .responses = {}};
    given.responses.reserve(driver.measurements.size());
    for (const OffAxisMeasurement& measurement : driver.measurements)
        given.responses.push_back(measurement.spliced_ir);
    return given;
}

bool SplicedAsGiven::held_by(const Driver& driver) const {
    return application_of(driver) == application &&
           std::ranges::equal(driver.measurements, responses,
                              [](const OffAxisMeasurement& measurement, const Samples& was) {
                                  return measurement.spliced_ir.same_buffer(was);
                              });
}

bool is_left_to_offaxis_pass(const MeasuredInput& measurement, const RecomputeSettings& settings) {
    return !measurement.is_on_axis() &&
           !measurement.is_at(settings.display_horizontal_angle, settings.display_vertical_angle);
}

bool has_same_measurements(const Driver& driver, const Driver& copy) {
    return driver.uid == copy.uid &&
           std::ranges::equal(driver.measurements, copy.measurements, [](const auto& a, const auto& b) {
               return a.is_at(b.horizontal_angle, b.vertical_angle) && a.rebuilt_ir.same_buffer(b.rebuilt_ir);
           });
}

bool land_rebuilt_driver(Driver& driver, Driver rebuilt, const SplicedAsGiven& given) {
    const std::size_t count = driver.measurements.size();
    if (driver.uid != rebuilt.uid || !std::ranges::equal(driver.measurements, rebuilt.measurements, same_capture) ||
        !given.held_by(driver))
        return false;
    // The splice's application went on from the state that the driver holds still.
    if (driver.nearfield_splice && rebuilt.nearfield_splice) {
        driver.nearfield_splice->finalized = rebuilt.nearfield_splice->finalized;
        driver.nearfield_splice->awaiting_solve = rebuilt.nearfield_splice->awaiting_solve;
        driver.nearfield_splice->applied_inputs = rebuilt.nearfield_splice->applied_inputs;
    }
    if (driver.data_revision() != rebuilt.data_revision())
        driver.mark_changed();
    driver.rebuild_state() = std::move(rebuilt.rebuild_state());
    for (std::size_t i = 0; i < count; ++i) {
        driver.measurements[i].spliced_ir = std::move(rebuilt.measurements[i].spliced_ir);
        driver.measurements[i].rebuilt() = std::move(rebuilt.measurements[i].rebuilt());
    }
    return true;
}

bool land_rebuilt_drivers(std::span<Driver> drivers, RebuiltDrivers rebuilt) {
    bool all_landed = true;
    for (std::size_t i = 0; i < rebuilt.drivers.size(); ++i)
        all_landed &= i < drivers.size() && i < rebuilt.given.size() &&
                      land_rebuilt_driver(drivers[i], std::move(rebuilt.drivers[i]), rebuilt.given[i]);
    return all_landed;
}

bool land_recomputed_driver(Driver& driver, Driver computed) {
    if (!has_same_measurements(driver, computed))
        return false;
    // What the job was asked for; without it no analysis counts as current, and the job's lands.
    const std::size_t spectrum_points = computed.job_key ? computed.job_key->recompute.fft_len : 0;
    driver.results() = std::move(computed.results());
    driver.take_staleness(computed);
    driver.offaxis_job_key.reset();
    for (std::size_t i = 0; i < driver.measurements.size(); ++i) {
        OffAxisMeasurement& measurement = driver.measurements[i];
        OffAxisMeasurement& result = computed.measurements[i];
        // A capture that came in meanwhile brought its own harmonics, and is rebuilt next.
        if (!same_capture(measurement, result))
            continue;
        // The newer analysis stays; the driver's changed revision brings a recompute that takes it up.
        if (!analysed_since(driver, measurement, result, spectrum_points))
            measurement.distortion() = std::move(result.distortion());
        measurement.curves() = std::move(result.curves());
    }
    return true;
}

bool land_recomputed_drivers(std::span<Driver> drivers, RecomputedDrivers result) {
    const bool same_list = std::ranges::equal(drivers, result.drivers, has_same_measurements);
    for (const std::size_t index : result.recomputed)
        if (index < drivers.size() && !land_recomputed_driver(drivers[index], std::move(result.drivers[index])))
            drivers[index].job_key.reset();
    return same_list;
}

void merge_offaxis_measurements(std::span<Driver> speakers, OffAxisCurves curves) {
    for (const std::size_t index : curves.computed) {
        Driver& computed = curves.drivers[index];
        if (index >= speakers.size() || !has_same_measurements(speakers[index], computed))
            continue;
        Driver& driver = speakers[index];
        driver.offaxis_job_key = std::move(computed.offaxis_job_key);
        for (std::size_t i = 0; i < driver.measurements.size(); ++i)
            if (is_left_to_offaxis_pass(driver.measurements[i], driver.offaxis_job_key->recompute))
                take_response_curves(driver.measurements[i], std::move(computed.measurements[i].curves()));
    }
}

} // namespace korvel::project
