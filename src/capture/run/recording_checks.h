#pragma once

#include "capture/run/capture_run.h"
#include "capture/run/recording.h"

namespace korvel::capture {

/// A trace's samples without their first half second, which for the microphone is the head start of the ring.
std::span<const float> trimmed_samples(const StreamTrace& trace, const PlaybackLayout& layout);

/// Refuses a recording whose streams failed, that clipped, or whose timing reference is unusable; else returns its
/// peak. It raises the run's `reference_clipped` when that is the reason.
PhraseResult<double> check_recording(CaptureRun& run, const Recording& recording);

/// What to do when the microphone clips with an acoustic timing reference; it follows "the microphone clips, ".
Text acoustic_clipping_advice();

} // namespace korvel::capture
