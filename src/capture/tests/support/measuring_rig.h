#pragma once

#include "audio/tests/support/virtual_backend.h"
#include "base/tests/support/test_clocks.h"
#include "capture/capture_engine.h"

namespace korvel::capture {

/// An engine and its manager on a virtual interface with both channels looped back, listed as at the start.
struct MeasuringRig {
    explicit MeasuringRig(project::TimingReferenceMode mode = project::TimingReferenceMode::None);

    ManualClock time;
    std::shared_ptr<audio::VirtualBackend> sound = std::make_shared<audio::VirtualBackend>();
    project::AudioSettings settings;
    AudioManager manager{settings, sound, time};
    view::Toasts toasts;
    CaptureEngine engine;

    /// Changes what lies between the first output and the microphone, or between the second and the reference input.
    void wire_microphone(audio::SignalPath path, std::size_t latency_samples = 0);
    void wire_reference(audio::SignalPath path, std::size_t latency_samples = 0);

    /// Starts a measurement and follows it to its end; true if its result was accepted.
    bool measure();
    /// Lets the streams go on, and runs frames until the measurement has ended.
    bool finish();
    /// Starts a measurement if none is under way, and holds its streams at this time.
    void run_to(double seconds);

    /// All that the last output stream has played on a channel.
    std::vector<float> played(std::size_t channel) const;
    /// The text of the newest toast.
    std::string last_toast() const;
};

/// A path that only amplifies.
audio::SignalPath gain_of(double factor);

/// Waits for another thread to make the condition true; throws after a real minute.
void eventually(FunctionRef<bool()> condition);

} // namespace korvel::capture
