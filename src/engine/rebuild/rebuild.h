#pragma once

#include "acoustics/rotation/rotation_field.h"
#include "base/stop_token.h"
#include "project/driver.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

/// From measurements as they were taken to the responses, at the project's rate, that filters and sums work on.
namespace korvel::engine {

/// What the rebuild of one driver needs besides the driver.
struct MeasurementRebuildContext {
    std::vector<std::optional<double>> delays = {};         ///< Seconds, by measurement; none past the list's end.
    std::optional<std::filesystem::path> cache_folder = {}; ///< See measurements_cache_dir(); none rebuilds in full.
    acoustics::RotationField rotation =
        {}; ///< The correction for the turntable's rotation centre; none passes through.
    /// The enclosures that the driver's splice is applied in, for a splice that does not carry them yet.
    std::optional<project::GeometrySnapshot> splice_geometry = {};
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

/// The samples that `samples` at `fs_in` hold once resampled to `fs_out`.
std::uint64_t resampled_length(std::size_t samples, std::uint32_t fs_in, std::uint32_t fs_out);

/// A measurement that resampling would make longer than `project::max_resampled_samples`.
struct OversizedMeasurement {
    std::size_t index = 0;   ///< In the driver's list.
    std::size_t samples = 0; ///< As it is windowed now, at the driver's rate.
    std::uint64_t resampled = 0;
};

/// The first of the driver's measurements that cannot be resampled to `rate` within the bound; nothing when all can.
std::optional<OversizedMeasurement> oversized_measurement(const project::Driver& driver, std::uint32_t rate);

/// By how much the finished rebuild of this driver has advanced its progress counter.
std::uint64_t rebuild_work_units(const project::Driver& driver);

/// The responses of the measurements rebuilt about the enclosure's reference point, by measurement: nothing where the
/// rotation correction leaves the timed response as it is. The on-axis measurement keeps the horizontal plane's result.
std::vector<std::optional<Samples>> rebuild_rotation_planes(const project::Driver& driver,
                                                            std::span<const Samples> timed,
                                                            const acoustics::RotationField& rotation);

/// Splices the measurements again, when the driver's splice is applied, then calibrates, windows, times, corrects for
/// the rotation centre and resamples the measurements into their `rebuilt_ir`, or reads all that from the cache. False
/// when it was stopped, which leaves the driver half done: only a copy should be given a token.
bool rebuild_driver_measurements(project::Driver& driver, const MeasurementRebuildContext& context,
                                 std::uint32_t target_rate, RebuildStatistics& statistics,
                                 std::atomic<std::uint64_t>* progress = nullptr, const StopToken& stop = {});

/// Installs what was rebuilt on a copy of the driver, the spliced responses included; refuses when it no longer has the
/// same measurements: the same angles and captures, and the spliced responses that the rebuild was given
/// (`spliced_before`, by measurement), or else the copy's.
bool land_rebuilt_driver(project::Driver& driver, project::Driver rebuilt,
                         const std::vector<Samples>* spliced_before = nullptr);

} // namespace korvel::engine
