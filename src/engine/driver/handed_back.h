#pragma once

#include "project/driver.h"

namespace korvel::engine {

/// What a step that works on a copy hands back: the copy as the step left it, for the caller to write where it
/// belongs, and what the step found on the way.
template <class Found, class Copy = project::Driver>
struct HandedBack {
    Copy copy;
    Found found;
};

} // namespace korvel::engine
