#pragma once

#include "base/value_range.h"

namespace korvel::app {

using korvel::ValueRange;

} // namespace korvel::app
