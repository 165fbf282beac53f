#include "capture/device_check.h"

#include "base/log.h"

namespace korvel::capture {

DeviceCheck::DeviceCheck(AudioManager& manager, LogNames names) : names_(names) {
    manager.list_devices_for_start();
}

std::optional<DeviceCheck::Verdict> DeviceCheck::poll(AudioManager& manager) {
    manager.poll_async_initialization();
    if (manager.initialization_state() == InitializationState::InProgress)
        return std::nullopt;
    // A listing that failed or ran out of time leaves the lists as they were, which are judged in its place.
    const bool listed = manager.initialization_state() == InitializationState::Done;
    if (!listed)
        log::warn("{} Failed to refresh devices: {}", names_.tag, manager.initialization_error().en);
    PhraseStatus valid = manager.validate_settings();
    if (first_failure_) {
        if (valid && listed)
            log::info("{} Device validation succeeded after refresh", names_.validation);
        return Verdict{first_failure_, listed ? std::nullopt : std::optional(manager.initialization_error()),
                       std::move(valid)};
    }
    if (valid)
        return Verdict{};
    log::warn("{} Device validation failed, attempting refresh...", names_.validation);
    first_failure_ = valid.error();
    manager.list_devices_for_start();
    return std::nullopt;
}

} // namespace korvel::capture
