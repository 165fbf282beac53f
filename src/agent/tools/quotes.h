#pragma once

#include "base/json.h"

/// How much of a client's value an answer quotes: enough to see which it was, never the whole of a long one.
namespace korvel::agent {

/// The most characters of a value that an answer quotes.
inline constexpr std::size_t max_quoted_chars = 200;

/// A value's text as an answer quotes it: whole, or its start and how long it is.
std::string quoted_excerpt(std::string_view text);

/// The text, with each long value of the arguments that it quotes (a text, trimmed or not, as such, as JSON or as the
/// path that it names; a key; a list or an object as JSON) cut down to its excerpt. Relative paths are taken in the
/// client's folder of the current ClientFolderScope.
std::string bound_quoted_arguments(std::string text, const Json& arguments);

/// The text as the assistant is sent it: each value of the arguments (a text or a key) that it quotes as given,
/// trimmed or cut down to its excerpt, with its line breaks, tabs and other invisible characters written out as a
/// name's are, and every other control or bidirectional character of the text written out too, wherever it came
/// from. A text already escaped comes out the same.
std::string escape_reply(std::string text, const Json& arguments);

} // namespace korvel::agent
