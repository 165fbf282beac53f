#pragma once

#include <string_view>

namespace korvel::engine {

/// Orders keys such as "driver_2" and "driver_10" by their number; keys without one come first, and are equivalent.
bool driver_key_order(std::string_view a, std::string_view b);

} // namespace korvel::engine
