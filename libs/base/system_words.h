#pragma once

#include "base/language.h"
#include "base/result.h"

#include <string_view>
#include <type_traits>
#include <utility>

namespace korvel::inline base {

/// The system's description of an error, as `os_error_text` gave it in either language, in both: a text that ends with
/// the words of an error that it translates is told in each language, and any other as it stands.
Phrase system_phrase(std::string_view text);

/// The system's description of an `errno` value, as `os_error_text` gives it, in both languages.
inline Phrase os_error_phrase(int error_number) {
    return in_both_languages([error_number] { return os_error_text(error_number); });
}

/// A failure in the words of the system or of a library, in both languages where the system's words have two.
template <class T>
PhraseResult<T> in_systems_words(Result<T> result) {
    if (!result)
        return fail(system_phrase(result.error()));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

} // namespace korvel::inline base
