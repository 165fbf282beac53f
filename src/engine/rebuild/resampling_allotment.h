#pragma once

#include "project/driver.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

/// How much of the project's measurements a rebuild may resample, so that no damaged rate or length, nor a great many
/// long measurements, can exhaust memory.
namespace korvel::engine {

/// The samples that `samples` at `fs_in` hold once resampled to `fs_out`.
std::uint64_t resampled_length(std::size_t samples, std::uint32_t fs_in, std::uint32_t fs_out);

/// A measurement that the bounds keep from being resampled.
struct UnresampledMeasurement {
    std::size_t driver = 0;      ///< In the list of drivers.
    std::size_t measurement = 0; ///< In the driver's list.
    project::LeftUnresampled left;
};

/// Which measurements a rebuild to one rate resamples: those of the drivers in order, and of each driver in order, as
/// long as each stays within `project::max_resampled_samples` and all together within
/// `project::max_resampled_total_samples`. A later measurement that still fits is resampled.
struct ResamplingAllotment {
    std::vector<UnresampledMeasurement> left; ///< In the order of the drivers and of their measurements.
    std::uint64_t wanted = 0;                 ///< What resampling every measurement would give, together.
    std::uint64_t resampled = 0;              ///< What is resampled of it.

    /// What is left of one driver's measurements, by measurement.
    std::vector<std::optional<project::LeftUnresampled>> of_driver(std::size_t driver, std::size_t measurements) const;
};

/// The allotment for measurements of these lengths (by driver, by measurement, at the driver's rate) resampled to
/// `rate`. A measurement at the rate already is shared, not resampled, and counts for nothing.
ResamplingAllotment allot_resampling(std::span<const project::Driver> drivers,
                                     std::span<const std::vector<std::size_t>> lengths, std::uint32_t rate);

} // namespace korvel::engine
