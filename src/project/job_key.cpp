#include "project/job_key.h"

#include <algorithm>

namespace korvel::project {
namespace {

bool unchanged(const DriverJobKey::Response& then, const OffAxisMeasurement& now) {
    return then.rebuilt_ir_serial == now.rebuilt_ir.serial() && then.input == now.input();
}

} // namespace

std::shared_ptr<const DriverJobKey> snapshot_driver_for_job(const Driver& driver, const RecomputeSettings& settings) {
    DriverJobKey key{.recompute = settings, .driver = driver.settings(), .needs_recompute = driver.needs_recompute};
    key.responses.reserve(driver.measurements.size());
    for (const OffAxisMeasurement& measurement : driver.measurements) {
        key.responses.push_back({measurement.input(), measurement.rebuilt_ir.serial()});
    }
    return std::make_shared<const DriverJobKey>(std::move(key));
}

bool job_key_matches(const std::shared_ptr<const DriverJobKey>& key, const Driver& driver,
                     const RecomputeSettings& settings) {
    return key && key->needs_recompute == driver.needs_recompute && key->recompute == settings &&
           key->driver == driver.settings() && std::ranges::equal(key->responses, driver.measurements, unchanged);
}

} // namespace korvel::project
