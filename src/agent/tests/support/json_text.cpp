#include "agent/tests/support/json_text.h"

#include "base/format.h"

#include <stdexcept>

namespace korvel::agent {

Json json(std::string_view text) {
    Result<Json> value = Json::parse(text);
    if (!value)
        throw std::invalid_argument(sformat("{} in {}", value.error(), text));
    return std::move(*value);
}

} // namespace korvel::agent
