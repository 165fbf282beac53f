#pragma once

#include <optional>

namespace korvel::platform {

/// Whether the desktop asks applications to be dark; nothing when it has no portal to tell. It may take a second.
std::optional<bool> system_prefers_dark();

} // namespace korvel::platform
