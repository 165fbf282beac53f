#pragma once

#include "capture/audio_resource.h"
#include "capture/run/capture_run.h"
#include "capture/run/recording.h"

namespace korvel::capture {

/// Opens the streams, plays the run's signal to its end or until it is stopped, and closes them again. The caller holds
/// the resource's lock. `chirp` is empty without a timing reference.
PhraseResult<Recording> play_and_record(AudioResource& resource, CaptureRun& run, dsp::SignalView sweep,
                                        dsp::SignalView chirp);

} // namespace korvel::capture
