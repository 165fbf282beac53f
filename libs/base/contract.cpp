#include "base/contract.h"

#include <string>

namespace korvel::inline base {

ContractViolation::ContractViolation(std::string_view text, std::source_location where)
    : std::logic_error(std::string(text)), where_(where) {}

void contract_broken(std::string_view text, std::source_location where) {
    throw ContractViolation(text, where);
}

} // namespace korvel::inline base
