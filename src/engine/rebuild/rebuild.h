#pragma once

#include "acoustics/rotation/offaxis_rebuild.h"
#include "acoustics/rotation/rotation_field.h"
#include "base/stop_token.h"
#include "project/driver.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

/// From measurements as they were taken to the responses, at the project's rate, that filters and sums work on.
namespace korvel::engine {

/// What the rebuild of one driver needs besides the driver.
struct MeasurementRebuildContext {
    std::vector<std::optional<double>> delays = {};         ///< Seconds, by measurement; none past the list's end.
    std::optional<std::filesystem::path> cache_folder = {}; ///< See measurements_cache_dir(); none rebuilds in full.
    acoustics::RotationField rotation =
        {}; ///< The correction for the turntable's rotation centre; none passes through.
    /// The enclosures that the driver's splice is applied in, as the project holds them: they stand over the copy that
    /// the splice carries. None without an enclosure.
    std::optional<project::GeometrySnapshot> splice_geometry = {};
    /// What each other driver of its enclosure gives the turntable axis that the times of flight place, hashed (see
    /// turntable_axis_inputs()): the key of its kept rebuild holds them, as the axis turns this driver too.
    std::vector<std::uint64_t> axis_inputs_of_others = {};
    /// One of those drivers is spliced again at each rebuild, after its solves, which no key can follow.
    bool axis_follows_a_splice = false;
};

/// Where the time of a rebuild went, added up over its drivers.
struct RebuildStatistics {
    std::atomic<double> splice_s = 0.0;
    std::atomic<double> window_s = 0.0;
    std::atomic<double> timing_s = 0.0;
    std::atomic<double> rotation_s = 0.0;
    std::atomic<double> resampling_s = 0.0;
    std::atomic<std::size_t> drivers_from_cache = 0;
};

/// The samples of each measurement as the resampling stage receives them, at the driver's rate: those of its timed
/// response (`timed`, by measurement), lengthened where the rotation correction rebuilds it about `axes` (see
/// turntable_axes()); 0 without a response.
std::vector<std::size_t> lengths_to_resample(const project::Driver& driver, std::span<const Samples> timed,
                                             const acoustics::RotationField& rotation,
                                             const acoustics::EstimatedAxes& axes);

/// The same for each driver with its context, from the windowed responses moved by the context's delays: what a
/// rebuild would resample now.
std::vector<std::vector<std::size_t>> lengths_to_resample(std::span<const project::Driver> drivers,
                                                          std::span<const MeasurementRebuildContext> contexts);

/// By how much the finished rebuild of this driver has advanced its progress counter.
std::uint64_t rebuild_work_units(const project::Driver& driver);

/// The responses of the measurements rebuilt about the enclosure's reference point, by measurement, the table having
/// turned about `axes` where the pose gives none (see turntable_axes()): nothing where the rotation correction leaves
/// the timed response as it is. The on-axis measurement keeps the horizontal plane's result.
std::vector<std::optional<Samples>> rebuild_rotation_planes(const project::Driver& driver,
                                                            std::span<const Samples> timed,
                                                            const acoustics::RotationField& rotation,
                                                            const acoustics::EstimatedAxes& axes);

/// The drivers rebuilt, each with its context: splices the measurements again where a driver's splice is applied, then
/// calibrates, windows, times, corrects for the rotation centre and resamples the measurements into their
/// `rebuilt_ir`, or reads all that from the cache. They are resampled together within what `allot_resampling()` gives:
/// a measurement that it leaves out has no `rebuilt_ir`, and says why in its `left_unresampled`. Nothing when it was
/// stopped.
[[nodiscard]] std::optional<std::vector<project::Driver>>
rebuild_measurements(std::vector<project::Driver> drivers, std::span<const MeasurementRebuildContext> contexts,
                     std::uint32_t target_rate, RebuildStatistics& statistics,
                     std::atomic<std::uint64_t>* progress = nullptr, const StopToken& stop = {});

} // namespace korvel::engine
