#include "records/stream.h"

#include <algorithm>

namespace korvel::records {

const std::string_view* find_member(const Members& members, std::string_view key) {
    const auto found = std::find_if(members.rbegin(), members.rend(), [&](const Member& m) { return m.key == key; });
    return found == members.rend() ? nullptr : &found->value;
}

} // namespace korvel::records
