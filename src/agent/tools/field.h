#pragma once

#include <cstdint>
#include <span>
#include <string_view>

/// The arguments of a tool, described once for its schema and for the check of a call. Only shapes are described:
/// ranges, words and defaults are the handler's, and the descriptions tell them to the assistant.
namespace korvel::agent {

struct Record;

/// The type of a field.
struct Kind {
    enum class Base : std::uint8_t { String, Number, Whole, U8, U16, U32, I32, Boolean, Any, Map, Record };

    Base base;
    std::uint8_t array_depth = 0; ///< 1 for an array of `base`, 2 for an array of such arrays.
    const Record* record = nullptr;
};

namespace kind {
inline constexpr Kind string{Kind::Base::String};
inline constexpr Kind number{Kind::Base::Number};
/// A number without a fraction, of no set width (2.0 and 2e3 are whole): a count, an order, a length in taps.
inline constexpr Kind whole{Kind::Base::Whole};
inline constexpr Kind u8{Kind::Base::U8};
inline constexpr Kind u16{Kind::Base::U16};
inline constexpr Kind u32{Kind::Base::U32};
inline constexpr Kind i32{Kind::Base::I32};
inline constexpr Kind boolean{Kind::Base::Boolean};
inline constexpr Kind any{Kind::Base::Any};
inline constexpr Kind map{Kind::Base::Map}; ///< An object with free keys and any values.

constexpr Kind array_of(Kind item) {
    ++item.array_depth;
    return item;
}

/// The record must have static lifetime.
constexpr Kind record(const Record& nested) {
    return {Kind::Base::Record, 0, &nested};
}
} // namespace kind

enum class Presence : std::uint8_t {
    Optional,  ///< Null and a missing key are the same, and the handler gets null.
    Required,  ///< The key must be there.
    Clearable, ///< Optional, but the handler can tell a null from a missing key.
};

/// Whether a schema offers an argument.
enum class Listing : std::uint8_t {
    Listed,
    Unlisted, ///< Read and forwarded like the others, but absent from the schema.
};

/// One argument.
struct Field {
    std::string_view key;
    Kind kind;
    std::string_view description = {};
    Presence presence = Presence::Optional;
    Listing listing = Listing::Listed;
};

/// What reading does with a key that no field takes.
enum class OtherKeys : std::uint8_t {
    Refused, ///< The call is refused, naming it: a key that a tool does not take would be dropped behind a "Done".
    Skipped, ///< Skipped with its value, as a message that later versions may extend is read.
};

/// An object within the arguments. Its name shows in schemas and errors.
struct Record {
    std::string_view name;
    std::span<const Field> fields;
    OtherKeys other_keys = OtherKeys::Refused;
};

} // namespace korvel::agent
