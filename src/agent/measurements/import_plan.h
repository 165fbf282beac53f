#pragma once

#include "agent/measurements/measurement_tools.h"
#include "app/measurements/frd_conversion.h"

#include <filesystem>

/// What a call asks to import, checked as far as that goes without loading the files.
namespace korvel::agent {

/// A file, and the direction that it goes to.
struct ImportEntry {
    std::filesystem::path path;
    std::string name;
    engine::AnglePair angles;
    bool is_klippel = false;
};

/// Everything that an import needs.
struct ImportPlan {
    std::size_t driver_index = 0;
    std::vector<ImportEntry> entries; ///< Each in a direction of its own, the on-axis one first.
    std::optional<double> txt_sample_rate_hz;
    bool keep_low_level = false;
    std::optional<app::FrdConversionOptions> frd; ///< Without them, the driver's defaults as each file comes.
    std::optional<double> frd_sample_rate_hz;     ///< Without it, the driver's rate as each file comes.
    std::optional<bool> timing_removed;
};

/// The plan of a call; one file that cannot be placed refuses them all.
Result<ImportPlan> plan_import(const MeasurementToolCall& call);

/// The refusal that lists why each file stays out.
Failure nothing_imported(std::span<const std::string> reasons);

} // namespace korvel::agent
