#pragma once

#include <string>
#include <string_view>
#include <vector>

// Texts are UTF-8. A byte that is not part of a valid sequence counts as one character, U+FFFD.

namespace korvel::inline base {

/// Removes the first character from a text that is not empty, and returns it.
char32_t take_code_point(std::string_view& text);

/// Appends a character to a text.
void append_code_point(std::string& text, char32_t character);

/// Whether the character has Unicode's White_Space property.
bool is_white_space(char32_t character);

/// Whether the character is a C0 or C1 control character.
bool is_control(char32_t character);

/// Whether the character is one that shows nothing but changes the layout of what follows: a format character
/// (bidirectional controls such as U+202E, zero-width ones, the byte-order mark) or a line or paragraph separator.
bool is_layout_format(char32_t character);

/// Whether the character is a letter or a number of any script.
bool is_alphanumeric(char32_t character);

/// The text with its accents dropped and every character that is not then an ASCII letter or digit replaced by '_',
/// for names that other programs read ("Basse 1é" gives "Basse_1e"). Each byte of invalid UTF-8 gives one '_'.
std::string ascii_identifier(std::string_view text);

/// Whether every byte is part of a valid sequence.
bool is_valid_utf8(std::string_view bytes);

/// The bytes as a valid text, with U+FFFD for each one that is not.
std::string to_valid_utf8(std::string_view bytes);

/// The number of characters.
std::size_t code_point_count(std::string_view text);

/// At most the first `count` characters.
std::string_view first_code_points(std::string_view text, std::size_t count);

/// The text without white space at its start, its end, or both.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

/// The text in lower or upper case.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

/// The text with each control character replaced.
std::string replace_controls(std::string_view text, char replacement);

/// The text with each occurrence of `from` replaced.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

/// The pieces between the separators, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator);

/// The runs of characters that are not white space.
std::vector<std::string_view> split_words(std::string_view text);

/// The lines without their "\n" or "\r\n"; a final line break starts no further line.
std::vector<std::string_view> split_lines(std::string_view text);

} // namespace korvel::inline base
