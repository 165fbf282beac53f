#pragma once

#include "project/view_settings.h"

namespace korvel::engine {

/// What a finished spectrogram found for the automatic settings: the time range that its map of this transform shows,
/// in milliseconds, or in periods for the burst decay.
struct FoundRanges {
    project::TransformMode mode = project::TransformMode::Cqt;
    double shown_time_start = 0.0;
    double shown_time_end = 0.0;

    bool operator==(const FoundRanges&) const = default;
};

/// The settings with what a result found written into those that are automatic: the time range it shows into its
/// transform's crop, the periods it shows into the burst decay's axis. Nothing that the user set by hand.
[[nodiscard]] project::SpectrogramSettings with_found_ranges(project::SpectrogramSettings settings,
                                                             const FoundRanges& found);

} // namespace korvel::engine
