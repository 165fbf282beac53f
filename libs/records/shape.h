#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel::records {

/// What a record is called in the state text and in messages.
struct RecordName {
    std::string_view name;
    std::string_view enumeration; ///< Not empty when the record is the data of the variant `name`.

    /// "struct Driver" or "struct variant Opening::Rectangle".
    std::string description() const;
};

/// What a pair or an array of fixed length is called in messages.
std::string tuple_description(std::size_t length);

/// What follows the name of a variant.
enum class Payload {
    None,
    Fields, ///< A record without a name of its own.
    Value,  ///< One unnamed value.
};

/// Containers that may be open at once in the state text; JSON allows one fewer.
inline constexpr unsigned max_depth = 128;

} // namespace korvel::records
