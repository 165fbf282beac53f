#pragma once

#include "audio/backend.h"
#include "base/function_ref.h"
#include "base/tests/support/test_clocks.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace korvel::audio {

/// What a signal goes through on its way, one sample at a time. It may keep a state.
using SignalPath = std::function<double(double)>;

/// Joins an output channel to an input channel; several into one input add up.
struct Wire {
    std::size_t output = 0;
    std::size_t input = 0;
    std::size_t latency_samples = 0;
    SignalPath path; ///< Empty for a plain cable.
};

/// A device with these rates and up to so many channels.
AudioDeviceInfo virtual_device(std::string name, std::vector<std::uint32_t> rates = {44100, 48000, 96000, 192000},
                               std::uint16_t channels = 2, SampleFormat format = SampleFormat::F32);

/// The devices and cables of a simulated measurement; at first one stereo interface with both channels looped back.
struct VirtualRig {
    static constexpr const char* interface_name = "Virtual interface";

    DeviceLists devices{{virtual_device(interface_name)}, {virtual_device(interface_name)}};
    std::vector<Wire> wires{{.output = 0, .input = 0}, {.output = 1, .input = 1}};
    double noise_rms = 0.0; ///< White noise on every input.
    /// What the input's timestamps say beyond the truth: a constant error, and one that wanders up to so far either
    /// way from one buffer to the next, as a busy sound server's does.
    double input_timestamp_error_ms = 0.0;
    double input_timestamp_jitter_ms = 0.0;

    std::deque<std::string> open_errors; ///< Each fails one opening of an input.
    /// Counted from the start of the streams. The stream that notices reports it at once; the other's device goes too
    /// unless it is to stay, and its stream stands waiting for it without a word, as a busy thread would.
    std::optional<double> unplugged_after_s;
    Direction noticed_by = Direction::Input;
    bool other_stays = false;
    std::optional<double> dropout_after_s; ///< The input loses one buffer.
    bool input_stalls = false;             ///< The input opens but never delivers.
    /// Listing the devices waits while this is set, as on a plug-in whose lock a killed program left behind.
    bool listing_hangs = false;
    /// What the next listings find, one each, before they find `devices`: a device that comes back late.
    std::deque<DeviceLists> listed_before;
    std::size_t listings = 0;
    /// The streams stand still at this time until it is moved or cleared, so that a test can act in mid-sweep.
    std::optional<double> hold_at_s;

    std::size_t outputs_opened = 0;
    std::size_t open_streams = 0;
    bool keep_played = true;
    std::vector<std::vector<float>> played; ///< By channel: all that the last output stream has played.
};

/// Runs the real callbacks on a clock that moves only while their owner sleeps, so a sweep takes no real time.
class VirtualBackend final : public Backend {
public:
    /// Reads or changes the rig; safe while streams run. Wires are taken up when an input is opened.
    void with_rig(FunctionRef<void(VirtualRig&)> access);
    /// Whether streams are standing at `hold_at_s`.
    bool holding() const { return holding_; }

    std::string host_name() const override { return "ALSA"; }
    PhraseResult<DeviceLists> list_devices() override;
    std::size_t count_devices() override;
    PhraseResult<std::unique_ptr<Stream>> open_input(const StreamConfig&, InputCallback, ErrorCallback) override;
    PhraseResult<std::unique_ptr<Stream>> open_output(const StreamConfig&, OutputCallback, ErrorCallback) override;
    void sleep(Duration duration) override;
    Instant now() const override { return clock_.now(); }

private:
    struct Port;
    struct LiveWire {
        Wire wire;
        std::deque<float> in_flight;
    };

    bool run_until(Instant end);
    void run_buffer();
    void play(const CallbackTimestamp& timestamp);
    void record(bool driven);
    /// Whether the port's device has been unplugged.
    bool is_unplugged(const Port* port) const;
    double stream_seconds() const;

    std::mutex mutex_;
    VirtualRig rig_;
    ManualClock clock_;
    std::atomic<bool> holding_ = false;
    Port* input_ = nullptr;
    Port* output_ = nullptr;
    std::vector<LiveWire> wires_;
    Instant started_at_;
    std::size_t frames_run_ = 0;
    std::uint64_t noise_state_ = 1;
};

} // namespace korvel::audio
