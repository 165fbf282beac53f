#pragma once

#include "audio/backend.h"
#include "base/function_ref.h"
#include "project/settings/audio_settings.h"

// What a sweep and a level meter have in common on their way to the devices.
namespace korvel::capture {

/// The time that a driver gets to let go of a device.
inline constexpr Duration device_release_time = std::chrono::milliseconds(100);

/// How long a sound takes to fade.
inline constexpr double fade_seconds = 0.05;

/// The devices whose streams were lost, each with why.
struct LostDevices {
    std::optional<Phrase> input;
    std::optional<Phrase> output;

    explicit operator bool() const { return input || output; }
};

/// What the user is told of lost devices, which names both when both went; empty if none was lost.
Phrase lost_devices_text(const LostDevices& lost);

/// An input stream and perhaps an output stream. The output is closed first.
struct OpenStreams {
    std::unique_ptr<audio::Stream> input;
    std::unique_ptr<audio::Stream> output;

    /// Starts the input and then the output.
    PhraseStatus start() const;
    /// Once a device is lost, asks the audio layer about the other, whose stream may not have run into its own loss
    /// yet: devices often go together, and what is told is what they are, not what their streams had said by then.
    /// What was seen is kept.
    LostDevices confirm_lost(LostDevices seen) const;
};

/// Reads the microphone's channel out of input frames.
class MicrophoneTap {
public:
    MicrophoneTap(const project::AudioSettings& settings, const audio::StreamConfig& stream);

    std::size_t channels() const { return channels_; }
    /// The input gain compensation, which `read` leaves to its caller because clipping is judged without it.
    float gain() const { return gain_; }
    /// The microphone's sample; the mean of the frame if the stream has no such channel.
    float read(std::span<const float> frame) const;
    /// Whether a buffer with this peak has clipped. The first 20 never have: devices click as they start.
    bool buffer_clips(float peak);

private:
    std::size_t channels_;
    std::size_t channel_;
    float gain_;
    int warm_up_buffers_ = 20;
};

/// The input gain compensation as a factor.
float input_gain(const project::AudioSettings& settings);

/// Sleeps in steps on the streams' clock until the condition holds or the time is up.
void wait_until(audio::Backend& backend, Duration limit, Duration step, FunctionRef<bool()> condition);

/// Refuses a sample format that cannot be recorded.
PhraseStatus check_formats(const audio::DuplexConfig& config);

/// Refuses a channel that the output does not have.
PhraseStatus check_output_channel(std::size_t channel, const audio::StreamConfig& output);

/// Why the output stream could not be built.
Phrase output_stream_failure_text(const Phrase& cause);

/// An explanation of a driver's error if there is one, or else the error itself.
Phrase stream_error_message(const Phrase& error);

} // namespace korvel::capture
