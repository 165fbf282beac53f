#pragma once

#include "base/clock.h"
#include "base/job.h"
#include "engine/jobs/rebuild_progress.h"
#include "engine/rebuild/kept_measurements.h"
#include "engine/rebuild/rebuild.h"
#include "engine/rebuild/resampling_allotment.h"
#include "project/drivers_landing.h"
#include "project/project.h"

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvel::engine {

/// The context of each driver's rebuild; built on the interface's thread, which owns the speaker geometry.
std::vector<MeasurementRebuildContext> rebuild_contexts(const project::Project& project);

/// What a rebuild of the project's measurements, as they stand, to `rate` would resample and leave out. Measurements
/// not yet windowed count for nothing: their rebuild decides for them.
ResamplingAllotment resampling_allotment(const project::Project& project, std::uint32_t rate);

/// The rotation corrections that a rebuild of the project's measurements would apply, one for each driver: the
/// measurements are rebuilt for an edit of the geometry exactly when these move.
std::vector<std::string> rotation_fingerprints(const project::Project& project);

/// Knows whether the drivers' measurements are rebuilt for the project's rate, and rebuilds them when they are not.
class MeasurementRebuilder {
public:
    /// What became of a rebuild in the background.
    enum class Landing : std::uint8_t {
        Current,  ///< The measurements are up to date.
        Outdated, ///< They landed, but were edited meanwhile: good to show until the next rebuild.
        Refused,  ///< Some driver has other measurements by now.
    };

    /// Makes a rebuild due, also when one is running.
    void invalidate() { measurements_rate_.reset(); }

    /// Stops and forgets the running rebuild, which is then due again.
    void cancel();

    bool running() const { return job_ != nullptr; }
    std::optional<RebuildProgress> progress() const;

    /// Starts a rebuild in the background if one is due, and tells whether it did. None may be running.
    bool start_rebuild_job(const project::Project& project, Instant now, const WakeUp& wake_up);

    /// Takes the running rebuild if it has finished, for the project to take in at once; one that ended without its
    /// drivers is done again on this thread.
    std::optional<project::RebuiltDrivers> take_rebuild_job(const project::Project& project);

    /// What became of the rebuild taken last, now that the project has taken it in: whether all of it landed.
    Landing rebuild_landed(bool all_landed, const project::Project& project);

    /// Rebuilds a copy of the drivers on this thread if that is due or running, for the project to take in at once.
    std::optional<project::RebuiltDrivers> rebuild_measurements_inline(const project::Project& project);

    /// Writes the measurements to the cache in the background, if they are up to date.
    void keep_rebuilt_measurements(const project::Project& project, double cache_limit_gb);

private:
    /// Destroying it cancels the work.
    struct RebuildJob {
        Instant started;
        std::uint32_t rate = 0;
        std::uint64_t total = 0;
        std::shared_ptr<std::atomic<std::uint64_t>> done;
        std::vector<project::SplicedAsGiven> given; ///< By driver, as the rebuild was given them.
        Job<std::vector<project::Driver>> results;
    };

    bool resample_irs(const project::Project& project, std::span<const MeasurementRebuildContext> contexts) const;

    std::optional<std::uint32_t> measurements_rate_; ///< Of the last rebuild, or of the running one.
    std::vector<std::string> fingerprints_;          ///< Of the rotation corrections that rebuild applied.
    std::unique_ptr<RebuildJob> job_;
    std::optional<std::uint32_t> taken_rate_; ///< Of the rebuild job taken last; none for one done on this thread.
    KeptMeasurementsWriter writer_;
};

} // namespace korvel::engine
