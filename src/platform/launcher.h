#pragma once

#include "base/result.h"

namespace korvel::platform {

/// Opens a web address, or the file or folder at an absolute path, in the program that the desktop has for it.
/// It does not wait for that program.
Status open_on_desktop(std::string_view target);

} // namespace korvel::platform
