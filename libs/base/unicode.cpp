#include "base/unicode.h"

#include <utf8proc.h>

namespace korvel::inline base {
namespace {

constexpr char32_t replacement_character = 0xfffd;

template <class Map>
std::string map_code_points(std::string_view text, Map map) {
    std::string mapped;
    mapped.reserve(text.size());
    while (!text.empty())
        append_code_point(mapped, static_cast<char32_t>(map(take_code_point(text))));
    return mapped;
}

/// The text from its first character that is, or is not, white space.
std::string_view skip_while_space_is(bool space, std::string_view text) {
    for (std::string_view rest = text; !rest.empty() && is_white_space(take_code_point(rest)) == space;)
        text = rest;
    return text;
}

} // namespace

char32_t take_code_point(std::string_view& text) {
    utf8proc_int32_t character = static_cast<unsigned char>(text.front());
    utf8proc_ssize_t length = 1;
    if (character >= 0x80)
        length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), std::ssize(text), &character);
    text.remove_prefix(length > 0 ? static_cast<std::size_t>(length) : 1);
    return length > 0 ? static_cast<char32_t>(character) : replacement_character;
}

void append_code_point(std::string& text, char32_t character) {
    utf8proc_uint8_t bytes[4];
    text.append(bytes, bytes + utf8proc_encode_char(static_cast<utf8proc_int32_t>(character), bytes));
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

bool is_control(char32_t character) {
    return character < 0x20 || (character >= 0x7f && character <= 0x9f);
}

bool is_layout_format(char32_t character) {
    const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(character));
    return category == UTF8PROC_CATEGORY_CF || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

bool is_alphanumeric(char32_t character) {
    const char group = *utf8proc_category_string(static_cast<utf8proc_int32_t>(character));
    return group == 'L' || group == 'N';
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t before = bytes.size();
        if (take_code_point(bytes) == replacement_character && before - bytes.size() == 1)
            return false;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    return map_code_points(bytes, [](char32_t character) { return character; });
}

std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    for (; !text.empty(); ++count)
        take_code_point(text);
    return count;
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
    std::string_view rest = text;
    for (; count > 0 && !rest.empty(); --count)
        take_code_point(rest);
    return text.substr(0, text.size() - rest.size());
}

std::string_view trim_start(std::string_view text) {
    return skip_while_space_is(true, text);
}

std::string_view trim_end(std::string_view text) {
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (text[start] & 0xc0) == 0x80)
            --start;
        std::string_view last = text.substr(start);
        if (!is_white_space(take_code_point(last)) || !last.empty())
            break;
        text = text.substr(0, start);
    }
    return text;
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

std::string to_lower(std::string_view text) {
    return map_code_points(text, [](char32_t c) { return utf8proc_tolower(static_cast<utf8proc_int32_t>(c)); });
}

std::string to_upper(std::string_view text) {
    return map_code_points(text, [](char32_t c) { return utf8proc_toupper(static_cast<utf8proc_int32_t>(c)); });
}

std::string replace_controls(std::string_view text, char replacement) {
    return map_code_points(text, [=](char32_t c) { return is_control(c) ? static_cast<char32_t>(replacement) : c; });
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string replaced;
    for (std::size_t at; !from.empty() && (at = text.find(from)) != text.npos; text.remove_prefix(at + from.size()))
        replaced.append(text.substr(0, at)).append(to);
    return replaced.append(text);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (std::size_t at; (at = text.find(separator)) != text.npos; text.remove_prefix(at + 1))
        pieces.push_back(text.substr(0, at));
    pieces.push_back(text);
    return pieces;
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    while (!(text = trim_start(text)).empty()) {
        const std::string_view rest = skip_while_space_is(false, text);
        words.push_back(text.substr(0, text.size() - rest.size()));
        text = rest;
    }
    return words;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines = split(text, '\n');
    if (lines.back().empty())
        lines.pop_back();
    for (std::string_view& line : lines)
        if (line.ends_with('\r'))
            line.remove_suffix(1);
    return lines;
}

std::string ascii_identifier(std::string_view text) {
    std::string identifier;
    while (!text.empty()) {
        constexpr auto without_accents = static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK);
        utf8proc_int32_t decomposed[8];
        const utf8proc_ssize_t count =
            utf8proc_decompose_char(static_cast<utf8proc_int32_t>(take_code_point(text)), decomposed,
                                    std::size(decomposed), without_accents, nullptr);
        // A letter that keeps no ASCII base of its own ("ß", "ø", "Ж") stands as one '_'.
        const utf8proc_int32_t base = count >= 1 ? decomposed[0] : -1;
        const bool ascii = (base >= '0' && base <= '9') || (base >= 'A' && base <= 'Z') || (base >= 'a' && base <= 'z');
        identifier += ascii ? static_cast<char>(base) : '_';
    }
    return identifier;
}

} // namespace korvel::inline base
