#pragma once

#include "capture/run/capture_run.h"
#include "capture/run/recording.h"
#include "capture/signal/timing_reference.h"

namespace korvel::capture {

/// From a recording to its impulse response: checks, aligns, averages, deconvolves and cuts it. The error says why it
/// is rejected, and what to change.
PhraseResult<CaptureResult> analyse_recording(CaptureRun& run, const SweepSet& sweep,
                                              const std::optional<TimingReference>& reference, Recording recording);

} // namespace korvel::capture
