#pragma once

#include <string_view>

namespace korvel::capture {

/// What the capture engine said of a failure, to go inside a sentence of the caller's: without the white space
/// around it, nor the full stops that end it.
std::string_view failure_clause(std::string_view reply);

} // namespace korvel::capture
