#pragma once

#include "engine/analysis/spectrogram_jobs.h"

#include <cstdint>
#include <optional>

namespace korvel::app {

struct KorvelApp;

/// The spectrogram window: whether it is shown, and its background work.
struct SpectrogramWindow {
    bool open = false;
    engine::SpectrogramJobs jobs;
};

/// The windows that analyse responses in time and angle. Nothing of them is stored: each run opens them afresh.
struct AnalysisWindows {
    SpectrogramWindow spectrogram;

    /// Another project took this one's place: every window closes and forgets what it computed.
    void project_replaced();
};

/// Opens the spectrogram window, or closes it when it is open.
void toggle_spectrogram_window(KorvelApp& app);

/// A direction off the axis, in whole degrees.
struct OffAxisAngle {
    std::int32_t horizontal_deg = 0;
    std::int32_t vertical_deg = 0;
};

/// The direction whose sum the spectrogram analyses, when it is not the axis: the graphs' display angle, outside a room
/// calibration, while the sum at that angle exists.
std::optional<OffAxisAngle> spectrogram_angle(const KorvelApp& app);

/// What the spectrogram analyses now: the predicted sum (a room's average), or the sum at `spectrogram_angle`.
engine::SpectrogramSource spectrogram_source(const KorvelApp& app);

} // namespace korvel::app
