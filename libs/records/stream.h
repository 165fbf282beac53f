#pragma once

#include "base/result.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::records {

/// Takes the next piece of a text being written; its error ends the write and is returned unchanged.
using Sink = std::function<Status(std::string_view piece)>;

/// Fills the start of `buffer` with the next piece of a text and returns its length, 0 at the end.
/// Its error ends the read and is returned unchanged.
using Source = std::function<Result<std::size_t>(std::span<char> buffer)>;

/// One top-level member of a record: its key and the text of its value, still unread.
struct Member {
    std::string key;
    std::string_view value;
};

/// The top-level members of a record, in the order of the text they point into.
using Members = std::vector<Member>;

/// The value last given for `key`, or null.
const std::string_view* find_member(const Members& members, std::string_view key);

} // namespace korvel::records
