#pragma once

#include "capture/audio_manager.h"
#include "capture/run/capture_run.h"

namespace korvel::capture {

/// What a run is asked for besides the audio settings.
struct CaptureRequest : project::CaptureSettings {
    std::optional<std::size_t> input_channel; ///< In place of the microphone's.
    double electric_reference_attenuation_db = 0.0;
};

/// One run on a thread of its own, which plays, records and analyses. Dropping it stops the run without waiting.
class IRCapture {
public:
    /// Negotiates the streams and starts the run. A rate that the devices lack is replaced, in the manager too.
    static Result<std::unique_ptr<IRCapture>> start_capture(const CaptureRequest& request, AudioManager& manager);
    /// Why `start_capture` would refuse the request, in the current language, without starting anything.
    static Status check(const CaptureRequest& request, AudioManager& manager);

    IRCapture(std::shared_ptr<CaptureRun> run, const AudioManager& manager);
    ~IRCapture();

    CaptureRun& run() const { return *run_; }

    /// Whether the run has yet to end.
    bool capturing() const { return thread_.active() && !thread_.finished(); }

    /// The state of the run and, once it has ended and the devices are free again, its outcome.
    const CaptureStatus& get_status();

private:
    std::shared_ptr<CaptureRun> run_;
    Job<CaptureStatus> thread_;
    CaptureStatus status_;
};

} // namespace korvel::capture
