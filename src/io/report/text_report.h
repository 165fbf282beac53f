#pragma once

#include "project/project.h"

#include <string>

namespace korvel::io {

/// The detailed report as plain text, in English.
std::string build_text_report(const project::Project& project);

} // namespace korvel::io
