#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace korvel::inline base {

/// An unbounded queue between threads. Hold it in a `shared_ptr` when either side may go first.
template <class T>
class Channel {
public:
    /// Queues a message; false, and the message is dropped, once the channel is closed.
    bool send(T message) {
        const std::scoped_lock lock(mutex_);
        if (closed_)
            return false;
        messages_.push_back(std::move(message));
        changed_.notify_one();
        return true;
    }

    /// The oldest message, if there is one now.
    std::optional<T> try_receive() {
        const std::scoped_lock lock(mutex_);
        return pop();
    }

    /// Waits for a message; none once the channel is closed and empty.
    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ready(); });
        return pop();
    }

    /// As `receive`, but none after the time-out. None does not tell why: `exhausted` does.
    std::optional<T> receive_for(std::chrono::nanoseconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return ready(); });
        return pop();
    }

    /// All the messages that are waiting, oldest first.
    std::deque<T> drain() {
        const std::scoped_lock lock(mutex_);
        return std::exchange(messages_, {});
    }

    /// Refuses further messages and wakes the receivers; those already queued can still be received.
    void close() {
        const std::scoped_lock lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    /// Whether the channel refuses messages: the sender's question, whether anyone still waits for them.
    bool is_closed() const {
        const std::scoped_lock lock(mutex_);
        return closed_;
    }

    /// Whether nothing more will ever be received: the channel is closed and empty. The receiver's question, since a
    /// message may have come, and the channel closed behind it, between a receive that found none and this call.
    bool exhausted() const {
        const std::scoped_lock lock(mutex_);
        return closed_ && messages_.empty();
    }

private:
    bool ready() const { return closed_ || !messages_.empty(); }

    std::optional<T> pop() {
        if (messages_.empty())
            return std::nullopt;
        std::optional<T> message(std::move(messages_.front()));
        messages_.pop_front();
        return message;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> messages_;
    bool closed_ = false;
};

} // namespace korvel::inline base
