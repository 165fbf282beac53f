#pragma once

#include "capture/run/capture_run.h"
#include "capture/run/recording.h"
#include "capture/streams.h"

#include <boost/lockfree/spsc_queue.hpp>

#include <mutex>

namespace korvel::capture {

/// The output that carries the timing reference's chirp, if there is one.
std::optional<std::size_t> reference_output_channel(const project::AudioSettings& settings);

/// The callbacks of a sweep measurement. The input pushes the microphone into a ring, and the output takes one sample
/// out for each frame that it plays, so the recording keeps step with the playback.
class Transport {
public:
    /// The run and the signals are borrowed; `chirp` is empty without a timing reference.
    Transport(CaptureRun& run, dsp::SignalView sweep, dsp::SignalView chirp);

    void on_input(std::span<const float> buffer, const audio::CallbackTimestamp& timestamp);
    void on_output(std::span<float> buffer, const audio::CallbackTimestamp& timestamp);
    void on_error(audio::Direction direction, const audio::StreamError& error);
    /// Once a device is lost, asks the audio layer about the other, before the recording is judged.
    void ask_after_loss(const OpenStreams& streams);

    /// Whether the output is to fade out early: on request, or because the recording is spoilt.
    bool stopping() const { return run_.stop_requested || broken_; }
    /// Whether the signal, or its fade, has been played to its end.
    bool playback_done() const { return playback_done_; }

    /// Hands the recording over, once the streams are closed.
    Recording take_recording();

private:
    float sweep_sample(std::size_t position) const;
    float chirp_sample(std::size_t position) const;
    float fade_gain(std::size_t position) const;

    CaptureRun& run_;
    dsp::SignalView sweep_;
    dsp::SignalView chirp_;
    MicrophoneTap microphone_;
    std::optional<std::size_t> reference_input_;
    std::optional<std::size_t> reference_output_;
    std::size_t fade_samples_;

    boost::lockfree::spsc_queue<float> ring_;
    Recording recording_;
    std::mutex error_mutex_;

    std::atomic<std::size_t> play_position_ = 0;
    std::optional<std::size_t> fade_start_;
    std::atomic<bool> playback_done_ = false;
    std::atomic<bool> broken_ = false;
};

} // namespace korvel::capture
