#pragma once

#include "base/function_ref.h"

namespace korvel::app {

/// Calls `step` until it returns true, pausing for the workers in between; throws after a real minute.
void repeat_until(FunctionRef<bool()> step);

} // namespace korvel::app
