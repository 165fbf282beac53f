#pragma once

#include "capture/audio_manager.h"
#include "capture/capture_result.h"
#include "capture/device_check.h"
#include "view/toasts.h"

namespace korvel::capture {

class IRCapture;

/// Drives sweep measurements for one window, from the interface thread and without blocking it.
///
/// Set `sweep_params` and `output_channel`, call `start_capture`, and then in every frame for as long as `measuring()`,
/// whether or not the window is drawn, `update_levels` and `poll_capture`. Frames keep coming meanwhile. Dropping or
/// replacing an engine fades its sweep out and frees the devices.
class CaptureEngine : public project::CaptureSettings {
public:
    CaptureEngine();
    CaptureEngine(CaptureEngine&&) noexcept;
    CaptureEngine& operator=(CaptureEngine&&) noexcept;
    ~CaptureEngine();

    /// Records this input in place of the microphone's, as a loopback calibration does. The settings stay as they are.
    std::optional<std::size_t> input_channel;

    /// The last accepted result, until the next one, or until the owner takes it.
    std::optional<CaptureResult> result;
    /// The peak of the result accepted by the last poll, if it was checked and too low: the user keeps or discards it.
    std::optional<double> low_signal_level_db;
    /// The last error that was shown, drawn in the language in use; emptied by a start.
    Phrase failure_text;
    /// The same error in English, for the assistant.
    std::string failure_reply;
    /// The last poll, or start, ended the measurement without a result, and not because the user stopped it.
    bool ended = false;

    /// Starts a measurement with the timing reference at its full level, at once or when the driver has settled. If
    /// `measuring()` is false afterwards, a toast, `failure_text` and `failure_reply` say why. Does nothing while it is
    /// measuring.
    void start_capture(AudioManager& manager, view::Toasts& toasts);

    /// Follows the input level, and stops a run whose timing reference is too weak; with `checks_enabled`, also one of
    /// several averages whose first sweep is.
    void update_levels(const AudioManager& manager, bool checks_enabled);

    /// Acts on the end of a run. True if it has just put a new result in `result`.
    bool poll_capture(AudioManager& manager, view::Toasts& toasts, bool checks_enabled);

    /// The user's stop: fades the sweep out, or drops a start that waits, and forbids measuring again with a weaker
    /// reference. A later poll reports it. False if there was nothing to stop.
    bool cancel();

    /// Ends a measurement at once, silently, and drops `result` with it. No further poll is needed.
    void reset();

    /// Whether a measurement is under way: a run, or the wait for one.
    bool measuring() const { return static_cast<bool>(claim_); }
    /// Whether there is something for a Stop button to stop.
    bool can_cancel() const;
    /// The state of the current or last run.
    CaptureState capture_status() const;
    /// Whether the input of the current or last run has clipped.
    bool clipping_detected() const;
    /// The smoothed input level in dBFS, changing at most ten times a second.
    double displayed_input_level_db() const { return levels_.displayed_db; }

private:
    /// The highest level of an input up to a deadline, when it is judged.
    struct LevelCheck {
        bool pending = false;
        std::optional<Instant> due; ///< On the streams' clock.
        double peak_db = silence_db;

        /// Takes a level in; true, once, if the peak is still too low `patience` after the first.
        bool fails(double level_db, Instant now, Duration patience);
    };

    struct Levels {
        double smoothed_db = silence_db;
        double displayed_db = silence_db;
        std::optional<Instant> displayed_at;
        LevelCheck first_sweep;
        LevelCheck reference;
        bool too_low = false;
    };

    void list_devices_then_launch(AudioManager& manager);
    void poll_device_check(AudioManager& manager, view::Toasts& toasts);
    void launch_or_end(AudioManager& manager, view::Toasts& toasts);
    /// Why a start failed, if it did.
    std::optional<Phrase> launch(AudioManager& manager, view::Toasts& toasts);
    void end_cancelled_start(view::Toasts& toasts);
    void announce_run(view::Toasts& toasts) const;
    void poll_deferred_start(AudioManager& manager, view::Toasts& toasts);
    bool wants_weaker_reference() const;
    void accept(CaptureResult accepted, view::Toasts& toasts, bool checks_enabled);
    void report_stop(view::Toasts& toasts);
    Phrase clipping_reason() const;
    Phrase low_level_reason() const;
    void finish(view::Toasts& toasts);
    /// Writes the error to the toast and `failure_text`, and in English to `failure_reply`.
    void end_with_error(view::Toasts& toasts, const Phrase& text, std::optional<double> seconds);

    CaptureClaim claim_;
    std::unique_ptr<IRCapture> capture_;
    Levels levels_;
    std::optional<Instant> deferred_start_at_;
    std::optional<DeviceCheck> device_check_; ///< A start that waits for the devices to be listed afresh.
    double reference_attenuation_db_ = 0.0;
    bool cancelled_ = false;
};

} // namespace korvel::capture
