#pragma once

#include "base/samples.h"
#include "project/driver.h"
#include "project/job_key.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

/// What the drivers' jobs computed on copies of the drivers, handed back for the project to take in: the project
/// writes these; the jobs only compute them.
namespace korvel::project {

/// Whether two measurements hold the same capture at the same angles: what a job computed from the one stands for the
/// other.
bool same_capture(const OffAxisMeasurement& a, const OffAxisMeasurement& b);

/// What a job that splices was given of a driver's splice: whether and how it was applied, and the spliced response of
/// each measurement. Its work lands only on a driver that holds them still: a removal or another application that
/// came between holds, and the work is done again from it or dropped.
struct SplicedAsGiven {
    SpliceApplicationState application; ///< A driver without a splice has it unapplied.
    std::vector<Samples> responses;     ///< By measurement.

    /// What the driver holds now.
    static SplicedAsGiven of(const Driver& driver);

    /// Whether the driver holds the same application and the same spliced responses.
    bool held_by(const Driver& driver) const;
};

/// The drivers of a rebuild, for the project to take in with land_rebuilt_drivers().
struct RebuiltDrivers {
    std::vector<Driver> drivers;
    std::vector<SplicedAsGiven> given; ///< By driver, as the rebuild was given them.
    bool finished = true;              ///< False when the rebuild failed on the way, and some drivers are as they came.
};

/// The drivers of a recomputed copy of the project, for the project to take in with land_recomputed_drivers().
struct RecomputedDrivers {
    std::vector<Driver> drivers;
    std::vector<std::size_t> recomputed; ///< Their positions; the others are as they came.
};

/// The curves of every measured angle that an off-axis pass computed, for the project's drivers to take with
/// merge_offaxis_measurements().
struct OffAxisCurves {
    std::vector<Driver> drivers;
    std::vector<std::size_t> computed; ///< Their positions; the others were current already.
};

/// Whether the driver recompute, which does the on-axis and the displayed measurement, leaves a measurement to the
/// off-axis pass.
bool is_left_to_offaxis_pass(const MeasuredInput& measurement, const RecomputeSettings& settings);

/// Whether a job's copy stands for this driver still: the same uid, and the same rebuilt responses at the same angles.
bool has_same_measurements(const Driver& driver, const Driver& copy);

/// Installs what was rebuilt on a copy of the driver, the spliced responses and the splice's application included;
/// refuses when it no longer has the same measurements (the same angles and captures) or no longer holds the splice as
/// the rebuild was given it.
bool land_rebuilt_driver(Driver& driver, Driver rebuilt, const SplicedAsGiven& given);

/// Installs each rebuilt driver in the project's drivers, as land_rebuilt_driver() does, and tells whether all landed.
bool land_rebuilt_drivers(std::span<Driver> drivers, RebuiltDrivers rebuilt);

/// Moves the results of a recomputed copy into the driver and leaves its settings alone, edited meanwhile or not.
/// Refuses a copy that no longer has the driver's measurements.
bool land_recomputed_driver(Driver& driver, Driver computed);

/// Offers each recomputed driver to the project's drivers. True when the list of drivers is still the job's, so that
/// the totals apply too.
bool land_recomputed_drivers(std::span<Driver> drivers, RecomputedDrivers result);

/// Moves the curves of the computed drivers into the project's drivers, but for those that the driver recompute
/// makes; a driver whose measurements have changed since the pass took none.
void merge_offaxis_measurements(std::span<Driver> drivers, OffAxisCurves curves);

} // namespace korvel::project
