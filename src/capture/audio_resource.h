#pragma once

#include "audio/backend.h"
#include "base/language.h"

#include <atomic>
#include <expected>
#include <mutex>

namespace korvel::capture {

/// The sound devices, as the manager shares them with the threads that open them.
struct AudioResource {
    explicit AudioResource(std::shared_ptr<audio::Backend> devices) : backend(std::move(devices)) {}

    const std::shared_ptr<audio::Backend> backend;
    std::mutex lock;                          ///< Held by whatever has a device open.
    std::atomic<bool> capture_active = false; ///< A measurement or a level meter has claimed the devices.
    std::atomic<bool> closing = false;        ///< The program is ending: whatever plays fades out.

    /// Raises or lowers `capture_active`, which holds back device enumeration.
    void set_capture_active(bool active);

    /// Whether the calling worker is to give up: its job was cancelled, or the program is ending.
    bool interrupted() const;

    /// Waits for the lock; the result does not own it if the calling worker was interrupted first.
    std::unique_lock<std::mutex> acquire();

    /// Waits for the lock no longer than this; the result tells whether it got it.
    std::unique_lock<std::mutex> try_acquire_audio_lock(Duration patience);
};

/// The right to measure, which one engine or meter has at a time. It is given back when it is dropped.
class CaptureClaim {
public:
    /// No claim.
    CaptureClaim() = default;

    /// Fails with "A measurement is in progress." while another claim lives, in both languages: the caller may show
    /// it to the user and tell it to the assistant.
    static std::expected<CaptureClaim, Text> take(std::shared_ptr<AudioResource> resource);

    explicit operator bool() const { return held_ != nullptr; }

private:
    std::shared_ptr<void> held_;
};

} // namespace korvel::capture
