#include "audio/alsa/pcm.h"

#include "base/language.h"
#include "base/numeric.h"
#include "base/system_words.h"
#include "base/thread.h"

#include <array>

#include <poll.h>
#include <pthread.h>

namespace korvel::audio::alsa {
namespace {

using namespace std::chrono_literals;

/// How long a wait for the device may keep the thread from seeing that it is to stop.
constexpr int wait_ms = 50;

/// The sizes that the device has agreed to, in frames.
struct Geometry {
    snd_pcm_uframes_t period = 0;
    snd_pcm_uframes_t buffer = 0;
};

/// An input is read as it fills, and can have plenty. An output that runs dry has a gap of silence played in the
/// middle of its signal, so it holds a quarter of a second.
snd_pcm_uframes_t wanted_buffer_frames(const StreamConfig& config, Direction direction) {
    const std::uint32_t period = config.buffer_frames;
    if (direction == Direction::Input)
        return std::max(config.sample_rate / 2 / period, 4U) * period;
    return std::max((config.sample_rate / 4 + period - 1) / period, 2U) * period;
}

PhraseResult<Geometry> set_hardware_params(snd_pcm_t* pcm, const StreamConfig& config, Direction direction) {
    const auto* const format = std::ranges::find(pcm_formats, config.format, [](const auto& row) { return row.first; });
    Geometry geometry{config.buffer_frames, wanted_buffer_frames(config, direction)};
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    if (format == std::end(pcm_formats) || start_hardware_params(pcm, params) < 0 ||
        snd_pcm_hw_params_set_format(pcm, params, format->second) < 0 ||
        snd_pcm_hw_params_set_rate(pcm, params, config.sample_rate, 0) < 0 ||
        snd_pcm_hw_params_set_channels(pcm, params, config.channels) < 0 ||
        snd_pcm_hw_params_set_period_size_near(pcm, params, &geometry.period, nullptr) < 0 ||
        snd_pcm_hw_params_set_buffer_size_near(pcm, params, &geometry.buffer) < 0)
        return fail(phrase(
            "'{}' refuses {} channel(s) of {} at {} Hz. Check that no other program runs it at another rate.",
            "«\u00a0{}\u00a0» refuse {} voie(s) en {} à {} Hz. Vérifiez qu'aucun autre programme ne l'utilise à une "
            "autre fréquence.",
            config.device, config.channels, format_name(config.format), config.sample_rate));
    if (const int code = snd_pcm_hw_params(pcm, params); code < 0)
        return fail(code == -ETIMEDOUT ? Phrase(std::string(rate_change_timeout_text),
                                                "délai dépassé en attendant le changement de fréquence "
                                                "d'échantillonnage")
                                       : error_text(code));
    return geometry;
}

/// An output starts by itself once it is full.
PhraseStatus set_software_params(snd_pcm_t* pcm, snd_pcm_uframes_t step, snd_pcm_uframes_t buffer) {
    snd_pcm_sw_params_t* params = nullptr;
    snd_pcm_sw_params_alloca(&params);
    int code = snd_pcm_sw_params_current(pcm, params);
    if (code >= 0) {
        snd_pcm_sw_params_set_avail_min(pcm, params, step);
        snd_pcm_sw_params_set_start_threshold(pcm, params, buffer - step + 1);
        code = snd_pcm_sw_params(pcm, params);
    }
    return code < 0 ? PhraseStatus(fail(error_text(code))) : PhraseStatus();
}

/// Users without the right to real-time scheduling keep their normal priority.
void ask_for_real_time_priority() {
    const sched_param priority{.sched_priority = 10};
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
}

class AlsaStream final : public Stream {
public:
    struct Setup {
        Pcm pcm;
        StreamConfig config;
        Direction direction;
        snd_pcm_sframes_t step;   ///< The frames that are worth waking up for.
        snd_pcm_sframes_t buffer; ///< The frames that the device holds.
        InputCallback on_input;
        OutputCallback on_output;
        ErrorCallback on_error;
    };

    explicit AlsaStream(Setup setup)
        : setup_(std::move(setup)), values_(std::size_t{setup_.config.buffer_frames} * setup_.config.channels),
          bytes_(values_.size() * sample_bytes(setup_.config.format)) {
        fill_silence(setup_.config.format, bytes_);
    }

    ~AlsaStream() override { stopping_ = true; }

    PhraseStatus start() override {
        if (const int code = is_input() ? snd_pcm_start(pcm()) : 0; code < 0)
            return fail(error_text(code));
        Result<std::jthread> thread =
            start_thread(is_input() ? "korvel-audio-in" : "korvel-audio-out", [this] { run(); });
        if (!thread)
            return fail(system_phrase(thread.error()));
        thread_ = std::move(*thread);
        return {};
    }

    /// A card that is unplugged says so in its state at once, while its thread may still be waiting for it. A sound
    /// server that has gone is found by its plug-in when asked what the stream's descriptors have to report, which
    /// does not move the stream. alsa-lib serialises these calls with the stream's own.
    std::optional<Phrase> lost() const override {
        if (lost_)
            return error_text(-ENODEV);
        if (const snd_pcm_state_t state = snd_pcm_state(pcm());
            state == SND_PCM_STATE_DISCONNECTED || static_cast<int>(state) < 0)
            return error_text(-ENODEV);
        std::array<pollfd, 16> descriptors{};
        const int count =
            snd_pcm_poll_descriptors(pcm(), descriptors.data(), static_cast<unsigned int>(descriptors.size()));
        if (count < 0)
            return means_device_gone(count) ? std::optional(error_text(count)) : std::nullopt;
        unsigned short events = 0;
        const int code = count == 0 ? 0
                                    : snd_pcm_poll_descriptors_revents(pcm(), descriptors.data(),
                                                                       static_cast<unsigned int>(count), &events);
        return means_device_gone(code) ? std::optional(error_text(code)) : std::nullopt;
    }

private:
    snd_pcm_t* pcm() const { return setup_.pcm.get(); }
    bool is_input() const { return setup_.direction == Direction::Input; }
    Duration span_of(snd_pcm_sframes_t frames) const {
        return from_seconds(static_cast<double>(frames) / setup_.config.sample_rate);
    }

    void run() {
        ask_for_real_time_priority();
        while (!stopping_ && !lost_)
            is_input() ? record_buffer() : play_buffer();
        if (!is_input())
            play_out();
        snd_pcm_drop(pcm());
    }

    void record_buffer() {
        if (!transfer() || !setup_.on_input)
            return;
        note_if_missed();
        const snd_pcm_sframes_t waiting = frames_in_device(std::max<snd_pcm_sframes_t>(snd_pcm_avail_update(pcm()), 0));
        decode(setup_.config.format, bytes_, values_);
        setup_.on_input(values_, timestamp(-span_of(waiting + setup_.config.buffer_frames)));
    }

    void play_buffer() {
        const std::optional<snd_pcm_sframes_t> room = wait_for_device(setup_.step);
        if (!room)
            return;
        note_if_missed();
        if (setup_.on_output) {
            setup_.on_output(values_, timestamp(span_of(frames_in_device(setup_.buffer - *room))));
            encode(setup_.config.format, values_, bytes_);
        }
        transfer();
    }

    /// Pushes the last samples through with silence, so that the end of a fade is heard. Draining could hang.
    void play_out() {
        fill_silence(setup_.config.format, bytes_);
        playing_out_until_ = real_clock().now() + span_of(2 * setup_.buffer) + 200ms;
        for (snd_pcm_sframes_t left = 2 * setup_.buffer; left > 0 && transfer();)
            left -= setup_.config.buffer_frames;
    }

    bool must_give_up() const { return lost_ || (stopping_ && real_clock().now() >= playing_out_until_); }

    /// The frames that can be moved, once there are `wanted`; nothing if the stream ends first.
    std::optional<snd_pcm_sframes_t> wait_for_device(snd_pcm_sframes_t wanted) {
        for (bool woken = false; !must_give_up();) {
            const snd_pcm_sframes_t available = snd_pcm_avail_update(pcm());
            if (available >= wanted)
                return available;
            // Sound servers wake us at a pace of their own, and a real-time thread must not spin.
            if (woken)
                std::this_thread::sleep_for(200us);
            const long waited = available < 0 ? available : snd_pcm_wait(pcm(), wait_ms);
            if (waited < 0)
                recover(waited);
            woken = waited > 0;
        }
        return std::nullopt;
    }

    /// Moves one buffer to or from the device; false if the stream ends first.
    bool transfer() {
        const snd_pcm_sframes_t frames = setup_.config.buffer_frames;
        const std::size_t frame_bytes = bytes_.size() / setup_.config.buffer_frames;
        for (snd_pcm_sframes_t done = 0; done < frames;) {
            if (!wait_for_device(std::min(setup_.step, frames - done)))
                return false;
            std::byte* const rest = &bytes_[static_cast<std::size_t>(done) * frame_bytes];
            const auto count = static_cast<snd_pcm_uframes_t>(frames - done);
            const snd_pcm_sframes_t moved =
                is_input() ? snd_pcm_readi(pcm(), rest, count) : snd_pcm_writei(pcm(), rest, count);
            if (moved < 0)
                recover(moved);
            else
                done += moved;
        }
        return true;
    }

    /// A sound server may fill in for a stream that keeps it waiting, with silence played or samples dropped, and not
    /// tell. Whatever it says, a device that was left alone for longer than its buffer lasts has run dry or over.
    /// Callbacks that come late, but within that, lose nothing.
    void note_if_missed() {
        const Instant now = real_clock().now();
        const bool missed = last_turn_ && now - *last_turn_ > span_of(setup_.buffer);
        last_turn_ = now;
        if (missed && !stopping_)
            setup_.on_error({error_text(-EPIPE), false});
    }

    void recover(long code) {
        if (code == -EAGAIN || code == -EINTR)
            return;
        const bool dropout = code == -EPIPE || code == -ESTRPIPE;
        lost_ = !dropout || snd_pcm_prepare(pcm()) < 0 || (is_input() && snd_pcm_start(pcm()) < 0);
        if (!stopping_)
            setup_.on_error({error_text(lost_ && dropout ? -ENODEV : code), lost_});
    }

    /// The frames between the program and the converter: those captured and not yet read, or those written and not yet
    /// played. The device's own count includes what a sound server holds; `queued` is what its buffer holds.
    snd_pcm_sframes_t frames_in_device(snd_pcm_sframes_t queued) const {
        snd_pcm_sframes_t delay = 0;
        return snd_pcm_delay(pcm(), &delay) == 0 && delay >= 0 ? delay : queued;
    }

    CallbackTimestamp timestamp(Duration device_offset) {
        const Instant now = real_clock().now();
        last_device_instant_ = std::max(last_device_instant_, now + device_offset);
        return {now, last_device_instant_};
    }

    Setup setup_;
    std::vector<float> values_;
    std::vector<std::byte> bytes_;
    Instant last_device_instant_;
    Instant playing_out_until_;
    std::optional<Instant> last_turn_; ///< When the device last had room for, or held, a buffer.
    std::atomic<bool> lost_ = false;
    std::atomic<bool> stopping_ = false;
    std::jthread thread_; ///< Last, so that it is joined first.
};

} // namespace

PhraseResult<std::unique_ptr<Stream>> open_stream(const StreamConfig& config, Direction direction,
                                                  InputCallback on_input, OutputCallback on_output,
                                                  ErrorCallback on_error) {
    PhraseResult<Pcm> pcm = open_pcm(config.device, direction);
    if (!pcm)
        return fail(pcm.error());
    const PhraseResult<Geometry> geometry = set_hardware_params(pcm->get(), config, direction);
    if (!geometry)
        return fail(geometry.error());
    const snd_pcm_uframes_t step = clamp_to<snd_pcm_uframes_t>(geometry->buffer / 2, 1, config.buffer_frames);
    if (const PhraseStatus set = set_software_params(pcm->get(), step, geometry->buffer); !set)
        return fail(set.error());
    return std::make_unique<AlsaStream>(
        AlsaStream::Setup{std::move(*pcm), config, direction, static_cast<snd_pcm_sframes_t>(step),
                          static_cast<snd_pcm_sframes_t>(geometry->buffer), std::move(on_input), std::move(on_output),
                          std::move(on_error)});
}

} // namespace korvel::audio::alsa
