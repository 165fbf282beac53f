#pragma once

#include "mesh/waveguide/section.h"

#include <cstdint>
#include <string>

namespace korvel::mesh::fixtures {

/// A formula section read from its text; what is wrong with the text is kept to be reported by the check.
Section::Formula formula_section(std::string text, std::uint8_t full_turn = 255);

} // namespace korvel::mesh::fixtures
