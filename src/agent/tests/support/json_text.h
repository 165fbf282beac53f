#pragma once

#include "base/json.h"

#include <string_view>

namespace korvel::agent {

/// The value that a JSON text holds; throws if it holds none.
Json json(std::string_view text);

} // namespace korvel::agent
