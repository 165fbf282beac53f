#pragma once

#include "capture/device_check.h"

namespace korvel::capture {

/// What a level meter plays while it listens.
struct LevelMeterRequest {
    std::vector<double> noise; ///< Looped, at the settings' sample rate; empty opens no output.
    std::size_t noise_channel = 0;
    double noise_level_db = 0.0; ///< The gain that the noise gets.
};

/// Keeps the last four seconds of the microphone's input, and can loop a noise meanwhile, faded in and out.
/// It holds the devices against any measurement until it has finished. Frames keep coming while it does.
class LevelMeter {
public:
    /// Claims the devices and lists them afresh beside the frames; `poll` goes on from there. It fails at once only
    /// while a measurement or another meter has them; later failures are its `error`.
    static PhraseResult<LevelMeter> start(AudioManager& manager, LevelMeterRequest request);

    LevelMeter(LevelMeter&&) noexcept;
    LevelMeter& operator=(LevelMeter&&) noexcept;
    /// Stops it without waiting.
    ~LevelMeter();

    /// Once the devices are listed, judges the settings on them and opens them in the background, when the driver has
    /// settled. Call it in every frame until the meter has finished.
    void poll(AudioManager& manager);

    /// Fades the noise out and closes the devices, or drops a start that waits for them; `finished()` follows.
    void stop();

    /// Whether the streams are playing.
    bool running() const;
    /// Whether it has ended, by `stop` or with an `error`, and has given the devices back.
    bool finished() const;
    /// The first error, which also stops it.
    std::optional<Phrase> error() const;

    std::uint32_t sample_rate() const;
    /// The newest samples, oldest first and with the input gain applied; fewer than asked for early in a run.
    std::vector<float> recent_samples(double seconds) const;
    /// Whether the input has reached full scale since the last call.
    bool take_clipped();

    /// Changes the gain of the noise that is playing.
    void set_noise_level_db(double level_db);

    /// What the meter's thread and callbacks share with it.
    struct Shared;

private:
    /// A start that waits for the devices to be listed.
    struct Pending {
        CaptureClaim claim;
        DeviceCheck check;
        LevelMeterRequest request;
    };

    LevelMeter() = default;
    void launch(AudioManager& manager, Pending start, const audio::DuplexConfig& config);

    std::shared_ptr<Shared> shared_;
    std::optional<Pending> pending_;
    Job<bool> thread_;
};

} // namespace korvel::capture
