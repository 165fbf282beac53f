#pragma once

#include "audio/device.h"
#include "capture/capture_result.h"
#include "capture/run/playback_layout.h"

#include <atomic>

namespace korvel::capture {

/// One run: what it is to do, which is fixed when it starts, and the cells through which its thread, its callbacks and
/// the interface thread follow and stop it.
struct CaptureRun {
    const project::AudioSettings settings; ///< With this run's channels and reference level.
    const audio::DuplexConfig config;
    const SweepPlan sweep;
    const PlaybackLayout layout;

    std::atomic<CaptureState> state = CaptureState::Starting;
    std::atomic<bool> stop_requested = false; ///< Fades the output out, and ends the run without a result.
    std::atomic<bool> clipping_detected = false;
    std::atomic<bool> reference_clipped = false; ///< The electric reference's own input did.
    /// The highest samples since the reader last exchanged them for 0, with the input gain applied.
    std::atomic<float> input_peak = 0.0F;
    std::atomic<float> reference_peak = 0.0F;

    project::TimingReferenceMode mode() const { return settings.timing_reference_mode; }
};

} // namespace korvel::capture
