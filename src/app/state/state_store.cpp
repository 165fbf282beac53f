#include "app/state/state_store.h"

#include "app/state/restore.h"
#include "base/log.h"

namespace korvel::app {

std::optional<Instant> StateStore::save_when_due(const AppState& state, Instant now) {
    if (due_ && now >= *due_)
        save(state);
    if (!due_ && saved_ != state)
        due_ = now + interval;
    return due_;
}

void StateStore::save(const AppState& state) {
    due_.reset();
    if (const Status saved = save_app_state(file, state); !saved) {
        // Still unsaved, so save_when_due() sets a new deadline.
        log::error("[app.ron] cannot save the state: {}", saved.error());
        return;
    }
    saved_ = state;
}

} // namespace korvel::app
