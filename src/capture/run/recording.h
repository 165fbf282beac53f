#pragma once

#include "audio/backend.h"

namespace korvel::capture {

/// A list that a callback can append to: all its memory is touched beforehand, and what does not fit is dropped.
template <class T>
class Tape {
public:
    Tape() = default;
    explicit Tape(std::size_t capacity) : values_(capacity) {}

    void append(const T& value) {
        if (size_ < values_.size())
            values_[size_++] = value;
    }

    std::span<const T> span() const { return {values_.data(), size_}; }

private:
    std::vector<T> values_;
    std::size_t size_ = 0;
};

/// What the callbacks of one stream leave behind.
struct StreamTrace {
    Tape<float> samples;
    Tape<audio::CallbackTimestamp> timestamps;
    std::size_t callbacks = 0;
    std::optional<Instant> first_callback;
    bool fell_behind = false;   ///< The ring between the streams was full, or empty.
    std::optional<Phrase> lost; ///< Why the stream ended before the run did, as its device said.
};

/// What the two streams of a run leave behind. Each trace belongs to its stream's thread until that has ended.
struct Recording {
    StreamTrace input;  ///< Its samples are the timing reference, if there is one.
    StreamTrace output; ///< Its samples are the microphone: one for each frame played, half a second late.
    std::optional<Phrase> stream_error; ///< The one that broke the run, or else the first.
    bool broken = false;                ///< A stream was lost, or dropped samples that matter.

    /// What there is to add to the text of a failure: a stream that started late, and the driver's error.
    Phrase stream_diagnostics() const;
    /// A stream started late; none of the driver's errors.
    Phrase start_diagnostics() const;
};

} // namespace korvel::capture
