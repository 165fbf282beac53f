#include "app/state/state_store.h"

#include "app/state/restore.h"
#include "base/log.h"

namespace korvel::app {

std::optional<Instant> StateStore::save_when_due(const AppState& state, Instant now) {
    if (!due_ && saved_ != state)
        due_ = now + interval;
    if (due_ && now >= *due_)
        save(state);
    return due_;
}

void StateStore::save(const AppState& state) {
    if (const Status saved = save_app_state(file, state); !saved)
        log::error("[app.ron] cannot save the state: {}", saved.error());
    saved_ = state;
    due_.reset();
}

} // namespace korvel::app
