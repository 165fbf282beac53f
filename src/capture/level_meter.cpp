#include "capture/level_meter.h"

#include "base/language.h"
#include "base/log.h"
#include "base/numeric.h"
#include "base/thread.h"
#include "capture/streams.h"
#include "dsp/signal/fade.h"
#include "dsp/signal/units.h"

#include <boost/lockfree/spsc_queue.hpp>

#include <deque>

namespace korvel::capture {

struct LevelMeter::Shared {
    std::uint32_t sample_rate = 0;
    std::atomic<float> output_gain = 0.0F;
    std::atomic<bool> stop_requested = false;
    std::atomic<bool> running = false;
    std::atomic<bool> clipped = false;

    /// Guards what follows; the callbacks never take it.
    std::mutex mutex;
    std::deque<float> samples;
    std::optional<Phrase> error;
    LostDevices lost;

    /// Keeps the first error, and stops the meter.
    void record_error(Phrase text) {
        const std::scoped_lock lock(mutex);
        if (!error)
            error = std::move(text);
        stop_requested = true;
    }

    /// Stops the meter; what is told is settled once the other device has been asked about.
    void record_loss(audio::Direction direction, Phrase text) {
        const std::scoped_lock lock(mutex);
        std::optional<Phrase>& why = direction == audio::Direction::Input ? lost.input : lost.output;
        if (!why)
            why = std::move(text);
        stop_requested = true;
    }

    /// A device that went away is the cause of whatever else went wrong.
    void tell_losses(const OpenStreams& streams) {
        LostDevices seen;
        {
            const std::scoped_lock lock(mutex);
            seen = lost;
        }
        // The audio layer may call back while it is asked, so it is asked without the lock.
        const LostDevices confirmed = streams.confirm_lost(std::move(seen));
        if (!confirmed)
            return;
        const std::scoped_lock lock(mutex);
        lost = confirmed;
        error = lost_devices_text(confirmed);
    }
};

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kept_seconds = 4;

/// The input callback, which hands its samples to the meter's thread.
class Listener {
public:
    Listener(LevelMeter::Shared& shared, MicrophoneTap microphone)
        : shared_(shared), microphone_(microphone), capacity_(kept_seconds * shared.sample_rate), pending_(capacity_) {}

    void on_input(std::span<const float> buffer, const audio::CallbackTimestamp&) {
        float peak = 0.0F;
        for (const std::size_t channels = microphone_.channels(); buffer.size() >= channels;
             buffer = buffer.subspan(channels)) {
            const float sample = microphone_.read(buffer.first(channels));
            peak = max_of(peak, std::abs(sample));
            pending_.push(sample * microphone_.gain());
        }
        if (microphone_.buffer_clips(peak))
            shared_.clipped = true;
    }

    /// Moves what has come in to where the owner reads it.
    void publish() {
        const std::scoped_lock lock(shared_.mutex);
        pending_.consume_all([&](float sample) {
            if (shared_.samples.size() == capacity_)
                shared_.samples.pop_front();
            shared_.samples.push_back(sample);
        });
    }

private:
    LevelMeter::Shared& shared_;
    MicrophoneTap microphone_;
    std::size_t capacity_;
    boost::lockfree::spsc_queue<float> pending_;
};

/// The output callback.
class NoiseLoop {
public:
    NoiseLoop(const LevelMeter::Shared& shared, const LevelMeterRequest& request, std::size_t channels)
        : shared_(shared), request_(request), channels_(channels),
          fade_length_(std::max<std::size_t>(saturate_cast<std::size_t>(fade_seconds * shared.sample_rate), 1)) {}

    void on_output(std::span<float> buffer, const audio::CallbackTimestamp&) {
        const bool stopping = shared_.stop_requested;
        const double gain = shared_.output_gain;
        std::ranges::fill(buffer, 0.0F);
        for (; buffer.size() >= channels_; buffer = buffer.subspan(channels_)) {
            // A stop during the fade-in turns round where it is.
            fade_position_ = stopping ? saturating_sub(fade_position_, 1) : std::min(fade_position_ + 1, fade_length_);
            const double fade =
                1.0 - dsp::half_cosine_fall(static_cast<double>(fade_position_) / static_cast<double>(fade_length_));
            buffer[request_.noise_channel] =
                static_cast<float>(std::clamp(request_.noise[read_position_] * gain * fade, -1.0, 1.0));
            read_position_ = (read_position_ + 1) % request_.noise.size();
        }
        if (stopping && fade_position_ == 0)
            faded_out_ = true;
    }

    bool faded_out() const { return faded_out_; }

private:
    const LevelMeter::Shared& shared_;
    const LevelMeterRequest& request_;
    std::size_t channels_;
    std::size_t fade_length_;
    std::size_t fade_position_ = 0;
    std::size_t read_position_ = 0;
    std::atomic<bool> faded_out_ = false;
};

/// All that the meter's thread owns.
struct MeterThread {
    std::shared_ptr<AudioResource> resource;
    std::shared_ptr<LevelMeter::Shared> shared;
    project::AudioSettings settings;
    audio::DuplexConfig config;
    LevelMeterRequest request;
    Duration settle_time;
    CaptureClaim claim;

    bool stopping() const { return shared->stop_requested || resource->interrupted(); }

    audio::ErrorCallback on_error(audio::Direction direction) const {
        return [this, direction](const audio::StreamError& error) {
            log::error("[LevelMeter] {} stream error: {}", direction == audio::Direction::Input ? "Input" : "Output",
                       error.text.en);
            if (error.stream_lost)
                shared->record_loss(direction, error.text);
            else
                shared->record_error(error.text);
        };
    }

    PhraseResult<OpenStreams> open_streams(Listener& listener, NoiseLoop& noise) const {
        if (const PhraseStatus recordable = check_formats(config); !recordable)
            return fail(recordable.error());
        auto input = resource->backend->open_input(config.input, std::bind_front(&Listener::on_input, &listener),
                                                   on_error(audio::Direction::Input));
        if (!input)
            return fail(phrase("Failed to create input stream: {}", "Échec de la création du flux d'entrée\u00a0: {}",
                               input.error()));
        if (request.noise.empty())
            return OpenStreams{std::move(*input)};

        if (const PhraseStatus exists = check_output_channel(request.noise_channel, config.output); !exists)
            return fail(exists.error());
        auto output = resource->backend->open_output(config.output, std::bind_front(&NoiseLoop::on_output, &noise),
                                                     on_error(audio::Direction::Output));
        if (!output)
            return fail(output_stream_failure_text(output.error()));
        return OpenStreams{std::move(*input), std::move(*output)};
    }

    PhraseStatus listen() const {
        Listener listener(*shared, MicrophoneTap(settings, config.input));
        NoiseLoop noise(*shared, request, config.output.channels);
        const PhraseResult<OpenStreams> streams = open_streams(listener, noise);
        if (!streams)
            return fail(streams.error());
        if (PhraseStatus started = streams->start(); !started)
            return started;

        shared->running = true;
        log::info("[LevelMeter] Reading input {} at {} Hz{}", settings.measurement_input_channel + 1,
                  config.sample_rate(),
                  streams->output ? sformat(", pink noise on output {}", request.noise_channel + 1) : "");
        while (!stopping()) {
            resource->backend->sleep(20ms);
            listener.publish();
        }
        shared->stop_requested = true;
        wait_until(*resource->backend, 400ms, 10ms, [&] { return !streams->output || noise.faded_out(); });
        shared->tell_losses(*streams);
        return {};
    }

    void stream_thread() const {
        wait_until(*resource->backend, settle_time, 20ms, [&] { return stopping(); });
        const auto lock = resource->acquire();
        if (stopping())
            return;
        if (const PhraseStatus listened = listen(); !listened) {
            log::error("[LevelMeter] {}", listened.error().en);
            shared->record_error(stream_error_message(listened.error()));
        }
        shared->running = false;
        resource->backend->sleep(device_release_time);
    }

    bool operator()() {
        const Status ended = run_guarded("LevelMeter", [&] { stream_thread(); });
        if (!ended)
            shared->record_error(Phrase::same(ended.error()));
        claim = {};
        return ended.has_value();
    }
};

/// The streams that the settings come to on the devices as they were listed, or why there are none.
PhraseResult<audio::DuplexConfig> prepare_devices(const AudioManager& manager, const DeviceCheck::Verdict& verdict) {
    if (!verdict.validation)
        return fail(phrase("Audio configuration error: {}", "Erreur de configuration audio\u00a0: {}",
                           verdict.first_failure.value_or(verdict.validation.error())));
    if (Result<audio::DuplexConfig> config = manager.find_compatible_format_for_devices())
        return *config;
    // The streams are worked out from what is known of the devices, without opening any, in each language.
    return fail(in_both_languages([&] {
        const Result<audio::DuplexConfig> config = manager.find_compatible_format_for_devices();
        return config ? std::string() : config.error();
    }));
}

} // namespace

PhraseResult<LevelMeter> LevelMeter::start(AudioManager& manager, LevelMeterRequest request) {
    std::expected<CaptureClaim, Text> claim = CaptureClaim::take(manager.resource());
    if (!claim)
        return fail(claim.error());
    LevelMeter meter;
    meter.shared_ = std::make_shared<Shared>();
    meter.set_noise_level_db(request.noise_level_db);
    // A device that hangs would hold up the listing, so it runs beside the frames.
    meter.pending_.emplace(std::move(*claim), DeviceCheck(manager, {"[LevelMeter]", "[LevelMeter]"}),
                           std::move(request));
    return meter;
}

void LevelMeter::poll(AudioManager& manager) {
    if (!pending_)
        return;
    const std::optional<DeviceCheck::Verdict> verdict = pending_->check.poll(manager);
    if (!verdict)
        return;
    Pending start = std::move(*pending_);
    pending_.reset();
    const PhraseResult<audio::DuplexConfig> config = prepare_devices(manager, *verdict);
    if (!config)
        return shared_->record_error(config.error());
    launch(manager, std::move(start), *config);
}

void LevelMeter::launch(AudioManager& manager, Pending start, const audio::DuplexConfig& config) {
    shared_->sample_rate = config.sample_rate();
    thread_ = Job<bool>("korvel-level-meter",
                        MeterThread{manager.resource(), shared_, manager.settings, config, std::move(start.request),
                                    manager.settle_time_remaining().value_or(Duration()), std::move(start.claim)},
                        manager.wake_up());
}

LevelMeter::LevelMeter(LevelMeter&&) noexcept = default;

LevelMeter& LevelMeter::operator=(LevelMeter&& other) noexcept {
    std::swap(shared_, other.shared_);
    std::swap(pending_, other.pending_);
    std::swap(thread_, other.thread_);
    other.pending_.reset();
    other.thread_.abandon();
    return *this;
}

LevelMeter::~LevelMeter() {
    thread_.abandon();
}

void LevelMeter::stop() {
    shared_->stop_requested = true;
    pending_.reset();
}

bool LevelMeter::running() const {
    return shared_->running;
}

bool LevelMeter::finished() const {
    return !pending_ && (!thread_.active() || thread_.finished());
}

std::optional<Phrase> LevelMeter::error() const {
    const std::scoped_lock lock(shared_->mutex);
    return shared_->error;
}

std::uint32_t LevelMeter::sample_rate() const {
    return shared_->sample_rate;
}

std::vector<float> LevelMeter::recent_samples(double seconds) const {
    const std::scoped_lock lock(shared_->mutex);
    const std::deque<float>& held = shared_->samples;
    const auto count = clamp_to(saturate_cast<std::ptrdiff_t>(seconds * sample_rate()), 0, std::ssize(held));
    return {held.end() - count, held.end()};
}

bool LevelMeter::take_clipped() {
    return shared_->clipped.exchange(false);
}

void LevelMeter::set_noise_level_db(double level_db) {
    shared_->output_gain = static_cast<float>(dsp::db_to_amplitude(level_db));
}

} // namespace korvel::capture
