#include "audio/tests/support/virtual_backend.h"

#include "base/stop_token.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace korvel::audio {
namespace {

/// Uniform white noise of unit power, the same in every run.
double next_noise(std::uint64_t& state) {
    state = state * 6364136223846793005U + 1442695040888963407U;
    return (static_cast<double>(state >> 11) * 0x1p-53 - 0.5) * std::sqrt(12.0);
}

} // namespace

AudioDeviceInfo virtual_device(std::string name, std::vector<std::uint32_t> rates, std::uint16_t channels,
                               SampleFormat format) {
    AudioDeviceInfo device{.name = name, .is_default = name == VirtualRig::interface_name};
    for (const std::uint32_t rate : rates)
        device.modes.push_back({format, rate, 1, channels, FrameRange{32, 8192}});
    return device;
}

/// An open stream, which the back end knows through `slot` while it runs.
struct VirtualBackend::Port final : Stream {
    Port(VirtualBackend& owner, Port*& place, const StreamConfig& stream_config, ErrorCallback error_callback)
        : backend(owner), slot(place), config(stream_config), on_error(std::move(error_callback)),
          values(std::size_t{config.buffer_frames} * config.channels),
          bytes(values.size() * sample_bytes(config.format)) {
        ++backend.rig_.open_streams;
    }

    ~Port() override {
        const std::scoped_lock lock(backend.mutex_);
        slot = nullptr;
        --backend.rig_.open_streams;
    }

    PhraseStatus start() override {
        const std::scoped_lock lock(backend.mutex_);
        slot = this;
        backend.started_at_ = backend.now();
        backend.frames_run_ = 0;
        return {};
    }

    std::optional<Phrase> lost() const override {
        const std::scoped_lock lock(backend.mutex_);
        return backend.is_unplugged(this) ? std::optional(unplugged_text()) : std::nullopt;
    }

    static Phrase unplugged_text() {
        return Phrase::same("The audio device is no longer available. Check that it is plugged in.");
    }

    /// Sends the values through the device's format.
    void quantise() {
        encode(config.format, values, bytes);
        decode(config.format, bytes, values);
    }

    VirtualBackend& backend;
    Port*& slot;
    StreamConfig config;
    ErrorCallback on_error;
    InputCallback on_input;
    OutputCallback on_output;
    std::vector<float> values;
    std::vector<std::byte> bytes;
};

void VirtualBackend::with_rig(FunctionRef<void(VirtualRig&)> access) {
    const std::scoped_lock lock(mutex_);
    access(rig_);
    holding_ = false;
}

PhraseResult<DeviceLists> VirtualBackend::list_devices() {
    std::unique_lock lock(mutex_);
    while (rig_.listing_hangs) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
    }
    ++rig_.listings;
    if (rig_.listed_before.empty())
        return rig_.devices;
    DeviceLists listed = std::move(rig_.listed_before.front());
    rig_.listed_before.pop_front();
    return listed;
}

std::size_t VirtualBackend::count_devices() {
    const std::scoped_lock lock(mutex_);
    return rig_.devices.inputs.size() + rig_.devices.outputs.size();
}

PhraseResult<std::unique_ptr<Stream>> VirtualBackend::open_input(const StreamConfig& config, InputCallback on_input,
                                                                 ErrorCallback on_error) {
    const std::scoped_lock lock(mutex_);
    if (!rig_.open_errors.empty()) {
        const auto failure = fail(Phrase::same(rig_.open_errors.front()));
        rig_.open_errors.pop_front();
        return failure;
    }
    wires_.clear();
    for (const Wire& wire : rig_.wires)
        wires_.push_back({wire, std::deque<float>(wire.latency_samples)});
    auto port = std::make_unique<Port>(*this, input_, config, std::move(on_error));
    port->on_input = std::move(on_input);
    return port;
}

PhraseResult<std::unique_ptr<Stream>> VirtualBackend::open_output(const StreamConfig& config, OutputCallback on_output,
                                                                  ErrorCallback on_error) {
    const std::scoped_lock lock(mutex_);
    ++rig_.outputs_opened;
    rig_.played.assign(config.channels, {});
    auto port = std::make_unique<Port>(*this, output_, config, std::move(on_error));
    port->on_output = std::move(on_output);
    return port;
}

void VirtualBackend::sleep(Duration duration) {
    const Instant end = now() + duration;
    // The real pause lets the test's own thread have the rig, and keeps a meter from taking a whole core.
    do
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    while (!run_until(end));
}

/// False if the streams were held on the way.
bool VirtualBackend::run_until(Instant end) {
    const std::scoped_lock lock(mutex_);
    while (input_ && started_at_ + from_seconds(stream_seconds()) < end) {
        holding_ = rig_.hold_at_s && stream_seconds() >= *rig_.hold_at_s && !stop_requested();
        if (holding_)
            return false;
        run_buffer();
    }
    clock_.advance(std::max(end - now(), Duration::zero()));
    return true;
}

double VirtualBackend::stream_seconds() const {
    return static_cast<double>(frames_run_) / input_->config.sample_rate;
}

bool VirtualBackend::is_unplugged(const Port* port) const {
    const bool noticing = port == (rig_.noticed_by == Direction::Input ? input_ : output_);
    return port && input_ && rig_.unplugged_after_s && *rig_.unplugged_after_s < stream_seconds() &&
           (noticing || !rig_.other_stays);
}

void VirtualBackend::run_buffer() {
    const double from_s = stream_seconds();
    frames_run_ += input_->config.buffer_frames;
    const auto reached = [&](std::optional<double> time_s) { return time_s && *time_s < stream_seconds(); };
    const auto happens = [&](std::optional<double> time_s) { return reached(time_s) && *time_s >= from_s; };

    if (Port* noticing = rig_.noticed_by == Direction::Input ? input_ : output_;
        noticing && happens(rig_.unplugged_after_s))
        noticing->on_error({Port::unplugged_text(), true});

    const Instant instant = started_at_ + from_seconds(from_s);
    const CallbackTimestamp timestamp{instant, instant};
    const bool plays = output_ && output_->on_output && !is_unplugged(output_);
    if (plays)
        play(timestamp);
    if (!input_->on_input || rig_.input_stalls || is_unplugged(input_))
        return;
    record(plays);
    // Turns by the golden angle from one buffer to the next, so that the errors spread over the whole range.
    const double turn = 2.399963229728653 * static_cast<double>(frames_run_ / input_->config.buffer_frames);
    const Instant told =
        instant +
        from_seconds((rig_.input_timestamp_error_ms + rig_.input_timestamp_jitter_ms * std::sin(turn)) / 1000.0);
    if (happens(rig_.dropout_after_s))
        input_->on_error({Phrase::same("The audio device dropped samples. Raise the buffer size."), false});
    else
        input_->on_input(input_->values, {instant, told});
}

void VirtualBackend::play(const CallbackTimestamp& timestamp) {
    output_->on_output(output_->values, timestamp);
    output_->quantise();
    if (rig_.keep_played)
        for (std::size_t i = 0; i < output_->values.size(); ++i)
            rig_.played[i % output_->config.channels].push_back(output_->values[i]);
}

void VirtualBackend::record(bool driven_by_output) {
    const std::size_t channels = input_->config.channels;
    std::ranges::generate(input_->values,
                          [&] { return static_cast<float>(rig_.noise_rms * next_noise(noise_state_)); });
    for (auto& [wire, in_flight] : wires_) {
        const bool driven = driven_by_output && wire.output < output_->config.channels;
        for (std::size_t frame = 0; frame < input_->config.buffer_frames && wire.input < channels; ++frame) {
            const float sent = driven ? output_->values[frame * output_->config.channels + wire.output] : 0.0F;
            in_flight.push_back(wire.path ? static_cast<float>(wire.path(sent)) : sent);
            input_->values[frame * channels + wire.input] += in_flight.front();
            in_flight.pop_front();
        }
    }
    input_->quantise();
}

} // namespace korvel::audio
