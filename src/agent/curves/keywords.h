#pragma once

#include "agent/tools/params.h"

#include <algorithm>

namespace korvel::agent {

/// The position of a text parameter among `words`, spelled exactly; nothing when it is not given.
/// Any other word is refused, and put into the `refusal`.
template <class Value = std::size_t>
std::optional<Value> read_keyword(ParamReader& read, std::string_view key, std::span<const std::string_view> words,
                                  Pattern<1> refusal) {
    const std::optional<std::string> word = read.text(key);
    if (!word)
        return std::nullopt;
    const auto found = std::ranges::find(words, *word);
    if (found == words.end())
        return read.refuse(fail(refusal, *word));
    return static_cast<Value>(found - words.begin());
}

} // namespace korvel::agent
