#pragma once

#include "project/driver.h"

namespace korvel::engine {

/// Opens the driver's time window 3 ms before the peak of its first measurement, and closes it just before the first
/// reflection or where the response has died away. The driver is marked changed only if an edge moves.
void auto_ir_window(project::Driver& driver);

} // namespace korvel::engine
