#include "engine/driver/driver_key.h"

#include "base/format.h"

namespace korvel::engine {
namespace {

std::optional<std::uint64_t> driver_number(std::string_view key) {
    constexpr std::string_view prefix = "driver_";
    return key.starts_with(prefix) ? parse_integer<std::uint64_t>(key.substr(prefix.size())) : std::nullopt;
}

} // namespace

bool driver_key_order(std::string_view a, std::string_view b) {
    return driver_number(a) < driver_number(b);
}

} // namespace korvel::engine
