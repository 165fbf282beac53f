#include "engine/analysis/found_ranges.h"

#include "engine/analysis/spectrogram_tables.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace korvel::engine {

project::SpectrogramSettings with_found_ranges(project::SpectrogramSettings settings, const FoundRanges& found) {
    // The transform may have changed while the job ran: the crop it writes is that of its own.
    const std::pair shown{found.shown_time_start, found.shown_time_end};
    switch (found.mode) {
    case project::TransformMode::Cqt:
        if (settings.crop_cqt_auto)
            std::tie(settings.crop_cqt_start_ms, settings.crop_cqt_end_ms) = shown;
        break;
    case project::TransformMode::Stft:
        if (settings.crop_stft_auto)
            std::tie(settings.crop_stft_start_ms, settings.crop_stft_end_ms) = shown;
        break;
    case project::TransformMode::Csd:
        if (settings.crop_csd_auto)
            std::tie(settings.crop_csd_start_ms, settings.crop_csd_end_ms) = shown;
        break;
    case project::TransformMode::BurstDecay:
        // With the automatic period axis the computation used the longest one, so this changes no input.
        if (settings.burst_periods_auto)
            settings.burst_max_periods = static_cast<std::size_t>(
                std::clamp(std::round(found.shown_time_end), 4.0, static_cast<double>(burst_periods_max)));
        break;
    }
    return settings;
}

} // namespace korvel::engine
