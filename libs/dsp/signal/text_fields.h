#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

/// The conventions shared by the readers of measurement text. White space is Unicode's; all views point into the input.
namespace korvel::dsp {

/// The trimmed, non-blank lines among the first `max_lines` of a text. Only a line feed ends a line.
std::vector<std::string_view> content_lines(std::string_view text,
                                            std::size_t max_lines = std::numeric_limits<std::size_t>::max());

/// How many lines a test for a format looks at.
inline constexpr std::size_t sniffed_lines = 100;

/// Whether a trimmed line starts with '#', '*' or ';'.
bool is_comment_line(std::string_view line);

/// The non-empty pieces of a line between white space and commas.
std::vector<std::string_view> whitespace_or_comma_fields(std::string_view line);

/// Reads the first fields into `numbers`; false when there are too few or one of them is not a number.
bool read_leading_numbers(std::span<const std::string_view> fields, std::span<double> numbers);

} // namespace korvel::dsp
