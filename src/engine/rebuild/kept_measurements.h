#pragma once

#include "base/samples.h"
#include "engine/rebuild/rebuild.h"
#include "project/driver.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

/// The cache of rebuilt measurements: one file for each driver, named after a text that spells out every input of its
/// rebuild. Its failures are silent, and cost only a rebuild.
namespace korvel::engine {

/// What a file holds of one measurement.
struct KeptMeasurement {
    std::uint64_t calibration_key = 0;
    Samples calibrated_ir;
    Samples windowed_ir;
    Samples rebuilt_ir;
};

/// The folder of the cache; nothing when the user has no cache folder.
std::optional<std::filesystem::path> measurements_cache_dir();

/// The text that names the outcome of a rebuild.
std::string rebuilt_measurements_cache_key(const project::Driver& driver, const MeasurementRebuildContext& context,
                                           std::uint32_t target_rate);

/// What a driver gives the turntable axis that the times of flight of its enclosure's drivers place: the inputs of its
/// windowed responses and of its correction, as text.
std::string turntable_axis_inputs(const project::Driver& driver, const acoustics::RotationField& rotation);

/// Gives each driver's context (by driver) what the other drivers of its enclosure give the axis it is turned about,
/// where the times of flight place it: a change to one of them then reaches the key of the others.
void add_axis_inputs_of_others(std::span<const project::Driver> drivers, std::span<MeasurementRebuildContext> contexts);

/// The measurements kept under a key. A file that is damaged, or is not for this key and count, is deleted.
std::optional<std::vector<KeptMeasurement>> read_kept_measurements(const std::filesystem::path& folder,
                                                                   std::string_view key, std::size_t measurement_count);

/// The driver with kept measurements in the place of a rebuild.
[[nodiscard]] project::Driver install_kept_measurements(project::Driver driver, std::span<const KeptMeasurement> kept);

/// Keeps a driver's rebuilt measurements, then trims the caches beside the folder to the limit. A file that is already
/// there is only dated anew.
void write_kept_measurements(const std::filesystem::path& folder, std::string_view key, const project::Driver& driver,
                             std::uint64_t limit_bytes);

/// Writes the cache in the background. Destroying it waits for the file being written, and drops the rest.
class KeptMeasurementsWriter {
public:
    ~KeptMeasurementsWriter() { stop_.raise(); }

    /// Keeps the drivers that have rebuilt measurements. These must be current: each rebuilt with its context (one
    /// per driver, in order) for `target_rate`, with no rebuild running or due.
    void keep_rebuilt_measurements(std::span<const project::Driver> drivers,
                                   std::span<const MeasurementRebuildContext> contexts, std::uint32_t target_rate,
                                   std::uint64_t limit_bytes);

    /// Returns when all is written.
    void wait() { thread_ = {}; }

private:
    StopToken stop_;
    std::jthread thread_;
};

} // namespace korvel::engine
