#pragma once

#include <source_location>
#include <stdexcept>
#include <string_view>

namespace korvel::inline base {

/// A broken internal contract: a fault of the program, never of its input.
class ContractViolation : public std::logic_error {
public:
    ContractViolation(std::string_view text, std::source_location where);
    const std::source_location& where() const { return where_; }

private:
    std::source_location where_;
};

/// Throws a `ContractViolation` with this text.
[[noreturn]] void contract_broken(std::string_view text, std::source_location where = std::source_location::current());

/// Throws a `ContractViolation` unless the condition holds, in every kind of build.
inline void require(bool condition, std::string_view text,
                    std::source_location where = std::source_location::current()) {
    if (!condition) [[unlikely]]
        contract_broken(text, where);
}

} // namespace korvel::inline base
