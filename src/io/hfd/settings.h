#pragma once

#include "project/project_mode.h"
#include "project/settings/general_settings.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel::io {

/// What an amplifier can hold.
inline constexpr std::size_t hfd_preset_count = 3;
inline constexpr std::size_t hfd_max_biquads = 15;

/// What goes where in an amplifier's configuration.
struct HfdSettings {
    project::FirPosition fir_position = project::FirPosition::Input;
    project::HfdVersion hfd_version = project::HfdVersion::V53;
    std::array<bool, hfd_preset_count> presets{true}; ///< Whether presets 1, 2 and 3 are written.
    std::map<std::string, std::size_t> mapping;       ///< From an output's "groupid" to the index of its driver.

    /// The driver of an output; none when it has none, or one beyond the `driver_count` drivers.
    std::optional<std::size_t> driver_of(const std::string& channel, std::size_t driver_count) const {
        const auto entry = mapping.find(channel);
        return entry != mapping.end() && entry->second < driver_count ? std::optional(entry->second) : std::nullopt;
    }

    /// The numbers of the presets to write.
    std::vector<std::string> selected_presets() const {
        std::vector<std::string> numbers;
        for (std::size_t i = 0; i < presets.size(); ++i) {
            if (presets[i])
                numbers.push_back(std::to_string(i + 1));
        }
        return numbers;
    }
};

/// "HFD 5.2" or "HFD 5.3".
constexpr std::string_view hfd_version_label(project::HfdVersion version) {
    return version == project::HfdVersion::V52 ? "HFD 5.2" : "HFD 5.3";
}

} // namespace korvel::io
