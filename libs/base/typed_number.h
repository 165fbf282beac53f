#pragma once

#include "base/format.h"

#include <expected>
#include <string_view>

namespace korvel::inline base {

/// Why a typed text is not read as a number.
enum class TypedNumberFault : std::uint8_t {
    Empty,     ///< Nothing but white space.
    NotNumber, ///< Letters, a misplaced mark, a group of other than three digits.
    Ambiguous, ///< "2,000" in English: two and two thousand are both read in it.
    Grouped,   ///< "2 000": thousands are written without a separator.
    TooLarge,  ///< Beyond the range of a double.
};

/// A refused text, with the two values that an ambiguous one may stand for.
struct TypedNumberRefusal {
    TypedNumberFault fault = TypedNumberFault::NotNumber;
    double as_decimals = 0; ///< The mark read as the decimal one: 2 for "2,000".
    double as_grouped = 0;  ///< The marks or spaces read as grouping thousands: 2000 for "2,000" or "2 000".

    bool operator==(const TypedNumberRefusal&) const = default;
};

using TypedNumber = std::expected<double, TypedNumberRefusal>;

/// The finite number that the whole of a text typed by a person stands for, or why it is not read; never the number
/// that a part of it spells.
///
/// White space around the text is ignored. The sign may be "-", "+" or "−" (U+2212), an exponent follows "e" or "E".
/// Either mark separates the decimals: the language's own (`own`) always, the other unless it could as well group
/// thousands. Thousands are not grouped; a text that groups them, with spaces, no-break spaces or marks, is refused
/// with the number that it would give without them.
///
///     own Point:  "1.5" "1,5" "1,5e3" "0,500"   refused: "2,000" (2 or 2000?), "2 000" and "1,000.5" (grouped)
///     own Comma:  "1,5" "1.5" "2,000"           refused: "2.000" (2 or 2000?), "2 000" and "1.000,5" (grouped)
TypedNumber read_typed_number(std::string_view text, DecimalMark own);

} // namespace korvel::inline base
