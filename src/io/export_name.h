#pragma once

#include "dsp/design/correction_settings.h"
#include "dsp/design/crossover_settings.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace korvel::io {

/// The range of a correction, and the range that the export could cover.
struct ExportBand {
    std::uint32_t low_hz = 0;
    std::uint32_t high_hz = 0;
    std::uint32_t nyquist_hz = 0;
};

/// What the name of an exported FIR tells; whatever is absent is not mentioned.
struct ExportNameParts {
    std::string name; ///< "GlobalFIR", the driver's name, or "Driver_3".
    std::size_t taps = 0;
    std::string rate_label; ///< One of sample_rate_labels().
    std::optional<dsp::CrossoverSettings> low_pass = {};
    std::optional<dsp::CrossoverSettings> high_pass = {};
    std::optional<dsp::COR> correction = {};
    bool range_mode = false; ///< The correction is limited by its `db_range`, not scaled by its `strength`.
    std::optional<ExportBand> band = {};
};

/// The name that a driver's exported files begin with: its own, unless it has none or only blanks, which would
/// give files named after nothing but their suffix.
std::string driver_export_name(const std::optional<std::string>& file_name, std::string fallback);

/// The file name without its extension, such as "Tweeter_4096taps_96kHz_HPLinkwitz-Riley4-2000Hz". It is always a
/// single path component.
std::string fir_export_file_stem(const ExportNameParts& parts);

/// Keeps the files of one export apart, where nobody is asked for their names.
class DistinctFileNames {
public:
    /// The name, with the driver's number before its extension if an earlier file has it.
    std::string claim(std::string name, std::optional<std::size_t> driver_index);

private:
    std::set<std::string> taken_;
};

} // namespace korvel::io
