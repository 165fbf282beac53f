#pragma once

#include "base/result.h"
#include "mesh/cabinet/cabinet.h"

namespace korvel::mesh {

/// Whether the cabinet can be meshed; if not, the first fault, with elements numbered from 1.
Status validate_cabinet(const Cabinet& cabinet);

} // namespace korvel::mesh
