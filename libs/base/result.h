#pragma once

#include "base/format.h"

#include <expected>
#include <string>

namespace korvel::inline base {

/// A value, or a text that says what went wrong and what to change.
template <class T>
using Result = std::expected<T, std::string>;

/// Success, or a text that says what went wrong.
using Status = Result<void>;

/// The failure that converts to any `Result`.
using Failure = std::unexpected<std::string>;

/// A failure with this text as it stands.
inline Failure fail(std::string_view text) {
    return Failure(std::string(text));
}

/// A failure whose text is the filled-in pattern.
template <class First, class... Others>
Failure fail(Pattern<1 + sizeof...(Others)> pattern, const First& first, const Others&... others) {
    return Failure(sformat(pattern, first, others...));
}

/// The system's description of an `errno` value in the user's language, as in "Read-only file system".
std::string os_error_text(int error_number);

} // namespace korvel::inline base
