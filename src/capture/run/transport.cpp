#include "capture/run/transport.h"

#include "base/log.h"
#include "base/numeric.h"
#include "dsp/signal/fade.h"

namespace korvel::capture {
namespace {

using enum project::TimingReferenceMode;

std::optional<std::size_t> channel_of_mode(project::TimingReferenceMode mode, std::size_t electric,
                                           std::size_t acoustic) {
    return mode == None ? std::nullopt : std::optional(mode == Electric ? electric : acoustic);
}

std::optional<std::size_t> if_open(std::optional<std::size_t> channel, const audio::StreamConfig& stream) {
    return channel && *channel < stream.channels ? channel : std::nullopt;
}

void raise_to(std::atomic<float>& cell, float value) {
    float seen = cell.load();
    while (value > seen && !cell.compare_exchange_weak(seen, value)) {
    }
}

void note_callback(StreamTrace& trace, const audio::CallbackTimestamp& timestamp, bool ring_kept_up) {
    if (trace.callbacks++ == 0)
        trace.first_callback = timestamp.callback;
    if (ring_kept_up)
        trace.timestamps.append(timestamp);
    else
        trace.fell_behind = true;
}

} // namespace

std::optional<std::size_t> reference_output_channel(const project::AudioSettings& settings) {
    return channel_of_mode(settings.timing_reference_mode, settings.timing_ref_electric_output_channel,
                           settings.timing_ref_acoustic_output_channel);
}

Transport::Transport(CaptureRun& run, dsp::SignalView sweep, dsp::SignalView chirp)
    : run_(run), sweep_(sweep), chirp_(chirp), microphone_(run.settings, run.config.input),
      reference_input_(if_open(channel_of_mode(run.mode(), run.settings.timing_ref_electric_input_channel,
                                               run.settings.measurement_input_channel),
                               run.config.input)),
      reference_output_(if_open(reference_output_channel(run.settings), run.config.output)),
      fade_samples_(saturate_cast<std::size_t>(fade_seconds * run.layout.sample_rate)),
      ring_(4 * run.layout.half_second) {
    const std::size_t frames = run.layout.total() + 4 * run.layout.half_second;
    const std::size_t buffers = frames / run.config.input.buffer_frames + 1;
    recording_.input = {Tape<float>(reference_input_ ? frames : 0), Tape<audio::CallbackTimestamp>(buffers)};
    recording_.output = {Tape<float>(frames), Tape<audio::CallbackTimestamp>(buffers)};
    // The head start lets either stream run up to half a second ahead of the other.
    for (std::size_t i = 0; i < run.layout.half_second; ++i)
        ring_.push(0.0F);
}

void Transport::on_input(std::span<const float> buffer, const audio::CallbackTimestamp& timestamp) {
    const std::size_t channels = microphone_.channels();
    const float gain = microphone_.gain();
    float peak = 0.0F;
    float reference_peak = 0.0F;
    bool kept_up = true;
    for (; buffer.size() >= channels; buffer = buffer.subspan(channels)) {
        const float sample = microphone_.read(buffer.first(channels));
        peak = max_of(peak, std::abs(sample));
        kept_up &= ring_.push(sample * gain);
        if (reference_input_) {
            reference_peak = max_of(reference_peak, std::abs(buffer[*reference_input_]));
            recording_.input.samples.append(buffer[*reference_input_] * gain);
        }
    }
    raise_to(run_.input_peak, peak * gain);
    raise_to(run_.reference_peak, reference_peak * gain);

    if (microphone_.buffer_clips(std::max(peak, reference_peak)) && !run_.clipping_detected) {
        run_.reference_clipped = reference_peak >= 1.0F && reference_input_ != run_.settings.measurement_input_channel;
        run_.clipping_detected = true;
        run_.stop_requested = true;
    }
    note_callback(recording_.input, timestamp, kept_up);
}

void Transport::on_output(std::span<float> buffer, const audio::CallbackTimestamp& timestamp) {
    const std::size_t channels = run_.config.output.channels;
    std::size_t position = play_position_;
    if (!fade_start_ && stopping())
        fade_start_ = position;

    std::ranges::fill(buffer, 0.0F);
    bool kept_up = true;
    for (; buffer.size() >= channels; buffer = buffer.subspan(channels), ++position) {
        if (float sample = 0.0F; ring_.pop(sample))
            recording_.output.samples.append(sample);
        else
            kept_up = false;
        const float gain = fade_gain(position);
        buffer[run_.settings.measurement_output_channel] = gain * sweep_sample(position);
        if (reference_output_)
            buffer[*reference_output_] = gain * chirp_sample(position);
    }

    play_position_ = position;
    if (position > run_.layout.total() || (fade_start_ && position > *fade_start_ + fade_samples_))
        playback_done_ = true;
    note_callback(recording_.output, timestamp, kept_up);
}

float Transport::sweep_sample(std::size_t position) const {
    const PlaybackLayout& layout = run_.layout;
    const std::size_t first_sweep = layout.lead_in + layout.pre_silence;
    if (position < first_sweep || position >= layout.total())
        return 0.0F;
    const std::size_t index = (position - first_sweep) % layout.cycle();
    return index < sweep_.size() ? static_cast<float>(sweep_[index]) : 0.0F;
}

float Transport::chirp_sample(std::size_t position) const {
    const std::size_t length = chirp_.size();
    return position >= length && position < 2 * length ? static_cast<float>(chirp_[position - length]) : 0.0F;
}

float Transport::fade_gain(std::size_t position) const {
    if (!fade_start_)
        return 1.0F;
    const double progress = static_cast<double>(position - *fade_start_) / static_cast<double>(fade_samples_);
    return progress < 1.0 ? static_cast<float>(dsp::half_cosine_fall(progress)) : 0.0F;
}

void Transport::on_error(audio::Direction direction, const audio::StreamError& error) {
    log::error("{} stream error: {}",
               direction == audio::Direction::Input ? "[IRCapture::input_stream] Input"
                                                    : "[IRCapture::output_stream] Output",
               error.text.en);
    // Streams often stumble as they start, which costs nothing while the opening silence lasts.
    const bool in_silence = play_position_ < run_.layout.half_second / 2;
    const bool breaks = !playback_done_ && (error.stream_lost || !in_silence);

    const std::scoped_lock lock(error_mutex_);
    if (!recording_.stream_error || (breaks && !broken_))
        recording_.stream_error = error.text;
    if (error.stream_lost && !playback_done_)
        (direction == audio::Direction::Input ? recording_.input : recording_.output).lost = error.text;
    if (breaks)
        broken_ = true;
}

void Transport::ask_after_loss(const OpenStreams& streams) {
    LostDevices seen;
    {
        const std::scoped_lock lock(error_mutex_);
        seen = {recording_.input.lost, recording_.output.lost};
    }
    // The audio layer may call back while it is asked, so it is asked without the lock.
    const LostDevices lost = streams.confirm_lost(std::move(seen));
    const std::scoped_lock lock(error_mutex_);
    for (auto [trace, why] : {std::pair{&recording_.input, &lost.input}, {&recording_.output, &lost.output}})
        if (!trace->lost)
            trace->lost = *why;
}

Recording Transport::take_recording() {
    recording_.broken = broken_;
    return std::move(recording_);
}

} // namespace korvel::capture
