#include "app/state/state_store.h"

#include "app/state/restore.h"
#include "base/log.h"

namespace korvel::app {

void StateStore::adopt(const AppState& state) {
    adopt_app_state(file, state);
    saved_ = state;
}

std::optional<Instant> StateStore::save_when_due(const AppState& state, Instant now) {
    if (due_ && now >= *due_)
        save(state);
    if (!due_ && (saved_ != state || file.has_changes()))
        due_ = now + (failed_ ? retry_interval : interval);
    return due_;
}

Status StateStore::save(const AppState& state) {
    due_.reset();
    Status saved = save_app_state(file, state);
    if (!saved) {
        // Still unsaved, so save_when_due() sets a new deadline.
        log::error("[app.ron] cannot save the state: {}", saved.error());
        failed_ = true;
        if (!failure_told_)
            failure_to_tell_ = saved.error();
        return saved;
    }
    // A later failure is news again.
    failed_ = false;
    failure_told_ = false;
    saved_ = state;
    return saved;
}

std::optional<std::string> StateStore::take_failure_to_tell() {
    if (!failure_to_tell_)
        return std::nullopt;
    failure_told_ = true;
    return std::exchange(failure_to_tell_, std::nullopt);
}

} // namespace korvel::app
