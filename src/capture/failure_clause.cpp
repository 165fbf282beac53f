#include "capture/failure_clause.h"

#include "base/unicode.h"

namespace korvel::capture {

std::string_view failure_clause(std::string_view reply) {
    std::string_view clause = trim(reply);
    while (clause.ends_with('.'))
        clause.remove_suffix(1);
    return clause;
}

} // namespace korvel::capture
