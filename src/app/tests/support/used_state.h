#pragma once

#include "app/state/app_state.h"

namespace korvel::app {

/// A stored state that differs from the defaults in every part: settings, session and windows.
AppState used_state();

} // namespace korvel::app
