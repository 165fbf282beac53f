#pragma once

#include "audio/device.h"
#include "base/clock.h"
#include "base/language.h"
#include "base/result.h"

#include <functional>
#include <memory>

namespace korvel::audio {

/// The timing of one buffer, on the back end's clock.
struct CallbackTimestamp {
    Instant callback; ///< When the callback was called.
    Instant device;   ///< When its first frame was captured or will be played; it never goes back.
};

/// Trouble on a running stream.
struct StreamError {
    Phrase text;              ///< With what to do about it.
    bool stream_lost = false; ///< No callback follows. Otherwise samples were dropped, and the stream goes on.
};

/// Data callbacks get whole interleaved frames on the stream's own thread: they must not allocate, lock or log.
using InputCallback = std::function<void(std::span<const float>, const CallbackTimestamp&)>;
using OutputCallback = std::function<void(std::span<float>, const CallbackTimestamp&)>;
using ErrorCallback = std::function<void(const StreamError&)>;

/// The text of a stream that could not be opened because the device is still changing its rate; it is worth retrying.
inline constexpr std::string_view rate_change_timeout_text = "timeout waiting for sample rate update";

/// An open stream. Destroying it lets an output play what it was given, and no callback follows.
class Stream {
public:
    virtual ~Stream() = default;
    virtual PhraseStatus start() = 0;
    /// Why its device is gone, if it is, as the audio layer tells now: also a loss that no callback has reported yet.
    virtual std::optional<Phrase> lost() const = 0;
};

/// A system of sound devices, and the clock that its streams run on. Any thread may call it.
class Backend : public Clock {
public:
    /// The name of the audio host, such as "ALSA".
    virtual std::string host_name() const = 0;

    /// Opens each device to learn what it can do, so it may take long and leaves out those that are in use.
    virtual PhraseResult<DeviceLists> list_devices() = 0;

    /// A count that changes when a device is plugged in or out. It opens no stream.
    virtual std::size_t count_devices() = 0;

    /// Without a data callback the input is discarded, or the output silent, and any format will do.
    virtual PhraseResult<std::unique_ptr<Stream>> open_input(const StreamConfig&, InputCallback, ErrorCallback) = 0;
    virtual PhraseResult<std::unique_ptr<Stream>> open_output(const StreamConfig&, OutputCallback, ErrorCallback) = 0;

    /// Lets time pass on the streams' clock.
    virtual void sleep(Duration duration) = 0;
};

/// The machine's sound cards and sound servers, through ALSA.
std::shared_ptr<Backend> alsa_backend();

} // namespace korvel::audio
