#pragma once

#include "project/file/project_file.h"

namespace korvel::project {

/// Whether the project may lack something of its file: it was read key by key, or the file holds what it cannot.
inline bool read_in_part(const LoadedProject& loaded) {
    return loaded.compatibility_mode || !loaded.warnings.empty();
}

} // namespace korvel::project
