#pragma once

#include "base/result.h"
#include "project/project_mode.h"

#include <map>
#include <optional>
#include <vector>

namespace korvel::io {

/// The objects of one output.
struct HfdChannelSummary {
    std::size_t biquads = 0;
    bool has_fir = false;
    bool has_delay = false;
    bool has_gain = false;

    bool operator==(const HfdChannelSummary&) const = default;
};

/// One preset of an amplifier.
struct HfdPresetSummary {
    std::string index;
    std::map<std::string, HfdChannelSummary> channels; ///< By "groupid".
    std::optional<project::FirPosition> fir_position;  ///< None when no FIR object is in use.
};

/// What a "Config.xml" is made for. Any other XML gives one without presets.
struct HfdDocumentSummary {
    std::vector<HfdPresetSummary> presets;
    std::optional<std::uint32_t> project_version;
    std::optional<std::uint32_t> processing_rate;
    project::FirPosition fir_position = project::FirPosition::Output; ///< Of the selected preset, or the first to tell.
};

/// Reads a configuration text.
Result<HfdDocumentSummary> parse_hfd_config(std::string_view text);

/// Whether a "groupid" names an output, and not the objects that all outputs share.
inline bool is_hfd_channel(std::string_view group) {
    return !group.empty() && group != "-1";
}

} // namespace korvel::io
