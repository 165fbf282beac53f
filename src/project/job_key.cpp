#include "project/job_key.h"

#include "project/tables.h"
#include "records/compare.h"

#include <algorithm>

namespace korvel::project {
namespace {

constexpr records::Comparison nan_equals_nan{.nan_equal = true};

/// Compares two parts of a record through the record's field table.
template <class Record, class Part>
bool equal_as_record(const Part& a, const Part& b) {
    Record first;
    Record second;
    static_cast<Part&>(first) = a;
    static_cast<Part&>(second) = b;
    return records::equal(first, second, nan_equals_nan);
}

bool equal_despite_nan(const DriverSettings& a, const DriverSettings& b) {
    return equal_as_record<Driver>(a, b);
}

bool equal_despite_nan(const MeasuredInput& a, const MeasuredInput& b) {
    return equal_as_record<OffAxisMeasurement>(a, b);
}

bool equal_despite_nan(RecomputeSettings a, RecomputeSettings b) {
    using R = RecomputeSettings;
    for (double R::*threshold :
         {&R::threshold_gd_speakers_db, &R::threshold_ph_speakers_db, &R::threshold_thd_speakers_db,
          &R::threshold_gd_iir_db, &R::threshold_ph_iir_db, &R::threshold_gd_fir_db, &R::threshold_ph_fir_db,
          &R::threshold_gd_firiir_db, &R::threshold_ph_firiir_db}) {
        if (nan_equals_nan.same(a.*threshold, b.*threshold))
            a.*threshold = b.*threshold = 0.0;
    }
    if (records::equal(a.phase_target, b.phase_target, nan_equals_nan))
        a.phase_target = b.phase_target = {};
    return a == b;
}

/// A key that a NaN kept from matching would have its driver recomputed for ever. Only a value that is unequal to
/// itself holds one, and only then is the slower comparison needed.
template <class T>
bool same(const T& then, const T& now) {
    return then == now || (then != then && equal_despite_nan(then, now));
}

/// The names and notes of a driver, which nothing computed from it reads.
bool same_labels(const DriverSettings& a, const DriverSettings& b) {
    return a.file_name == b.file_name && a.measurement_notes == b.measurement_notes && a.info_msg == b.info_msg;
}

/// Whether a driver's settings are as they were for its recompute, whatever became of its name and notes. The key keeps
/// them, so that it compares at once while they stay as they were, as they mostly do.
bool same_inputs(const DriverSettings& then, const DriverSettings& now) {
    if (same(then, now))
        return true;
    if (same_labels(then, now))
        return false;
    DriverSettings relabelled = now;
    relabelled.file_name = then.file_name;
    relabelled.measurement_notes = then.measurement_notes;
    relabelled.info_msg = then.info_msg;
    return same(then, relabelled);
}

bool unchanged(const DriverJobKey::Response& then, const OffAxisMeasurement& now) {
    return then.rebuilt_ir_serial == now.rebuilt_ir.serial() && same(then.input, now.input());
}

} // namespace

std::shared_ptr<const DriverJobKey> snapshot_driver_for_job(const Driver& driver, const RecomputeSettings& settings) {
    DriverJobKey key{.recompute = settings, .driver = driver.settings(), .needs_recompute = driver.needs_recompute()};
    key.responses.reserve(driver.measurements.size());
    for (const OffAxisMeasurement& measurement : driver.measurements) {
        key.responses.push_back({measurement.input(), measurement.rebuilt_ir.serial()});
    }
    return std::make_shared<const DriverJobKey>(std::move(key));
}

bool job_key_matches(const std::shared_ptr<const DriverJobKey>& key, const Driver& driver,
                     const RecomputeSettings& settings) {
    return key && key->needs_recompute == driver.needs_recompute() && same(key->recompute, settings) &&
           same_inputs(key->driver, driver.settings()) &&
           std::ranges::equal(key->responses, driver.measurements, unchanged);
}

} // namespace korvel::project
