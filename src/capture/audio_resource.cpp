#include "capture/audio_resource.h"

#include "base/log.h"
#include "base/stop_token.h"

#include <thread>

namespace korvel::capture {

void AudioResource::set_capture_active(bool active) {
    capture_active = active;
    log::info("[AudioManager::set_capture_active] {}", active ? "Capture active - blocking device enumeration"
                                                              : "Capture inactive - allowing device enumeration");
}

bool AudioResource::interrupted() const {
    return closing || stop_requested();
}

std::unique_lock<std::mutex> AudioResource::acquire() {
    std::unique_lock held(lock, std::defer_lock);
    while (!held && !interrupted())
        held = try_acquire_audio_lock(std::chrono::milliseconds(10));
    return held;
}

std::unique_lock<std::mutex> AudioResource::try_acquire_audio_lock(Duration patience) {
    const Instant deadline = real_clock().now() + patience;
    std::unique_lock held(lock, std::defer_lock);
    while (!held.try_lock() && real_clock().now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return held;
}

std::expected<CaptureClaim, Text> CaptureClaim::take(std::shared_ptr<AudioResource> resource) {
    if (resource->capture_active)
        return std::unexpected(Text{"A measurement is in progress.", "Une mesure est en cours."});
    resource->set_capture_active(true);
    CaptureClaim claim;
    claim.held_ = std::shared_ptr<void>(resource.get(), [resource](void*) { resource->set_capture_active(false); });
    return claim;
}

} // namespace korvel::capture
