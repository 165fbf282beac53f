#include "app/dsp3/manager_tabs.h"

namespace korvel::app {

void EqTabState::forget_bands() {
    bands.reset();
    read_requested = false;
    read_failed = false;
    dirty = false;
}

} // namespace korvel::app
