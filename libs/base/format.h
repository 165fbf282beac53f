#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Numbers as text and back, never through the locale.
//
// A placeholder is "{[index][:[[fill]align][+][0][width][.precision][type]]}":
//   {}       the shortest text that reads back the same, without exponent: 100000, 0.00001, 2.5, NaN, inf
//   {:.2}    two decimals, ties to even          {:+.1}   always signed
//   {:e}     1e-5, 1.5e3                         {:.3e}   1.000e-5
//   {:?}     like {}, but 5.0 for 5, with an exponent below 1e-4 and from 1e16; a text in escaped quotes
//   {:016x}  hexadecimal (X for capitals)        {:>8}    padded to a width in characters (<, ^ or >)
//   {:.{}}   a precision, or likewise a width, taken from the next argument
// "{{" and "}}" are literal braces.

namespace korvel::inline base {

/// One value to be put into a text.
struct FormatArgument {
    std::variant<std::string_view, std::int64_t, std::uint64_t, double, float, char> value;

    FormatArgument(bool flag) : value(std::string_view(flag ? "true" : "false")) {}
    FormatArgument(char character) : value(character) {}
    FormatArgument(float number) : value(number) {}
    FormatArgument(double number) : value(number) {}
    FormatArgument(const char* text) : value(std::string_view(text)) {}
    template <std::signed_integral T>
    FormatArgument(T number) : value(static_cast<std::int64_t>(number)) {}
    template <std::unsigned_integral T>
    FormatArgument(T number) : value(static_cast<std::uint64_t>(number)) {}
    template <std::convertible_to<std::string_view> T>
    FormatArgument(const T& text) : value(static_cast<std::string_view>(text)) {}
    /// A file system path.
    template <class Path, class = decltype(std::declval<const Path&>().native())>
    FormatArgument(const Path& path, int = 0) : value(std::string_view(path.native())) {}
};

/// A pattern that is only known at run time, such as one from a table; it is checked as it is used.
struct RuntimePattern {
    std::string_view text;
};

/// A pattern whose placeholders are checked against the number of arguments as it is compiled.
template <std::size_t ArgumentCount>
struct Pattern {
    std::string_view text;

    Pattern(RuntimePattern pattern) : text(pattern.text) {}
    consteval Pattern(const char* pattern) : Pattern(std::string_view(pattern)) {}
    consteval Pattern(std::string_view pattern) : text(pattern) {
        std::size_t placeholders = 0;
        bool indexed = false;
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != '{')
                continue;
            const char next = text[++i];
            indexed |= next >= '0' && next <= '9';
            placeholders += next != '{';
        }
        if (!indexed && placeholders != ArgumentCount)
            throw "the number of arguments differs from the number of placeholders";
    }
};

/// What separates a real number's whole part from its decimals. Files, protocols and logs use the point; text for a
/// person to read takes the mark of its language.
enum class DecimalMark : char { Point = '.', Comma = ',' };

/// Appends the filled-in pattern to `out`; throws when the pattern is malformed.
void append_pattern(std::string& out, std::string_view pattern, std::initializer_list<FormatArgument> arguments,
                    DecimalMark mark = DecimalMark::Point);

/// The filled-in pattern; throws when the pattern is malformed.
std::string fill_pattern(std::string_view pattern, std::initializer_list<FormatArgument> arguments,
                         DecimalMark mark = DecimalMark::Point);

/// The pattern with the arguments in its placeholders.
template <class... Arguments>
std::string sformat(Pattern<sizeof...(Arguments)> pattern, const Arguments&... arguments) {
    return fill_pattern(pattern.text, {FormatArgument(arguments)...});
}

/// Appends the pattern with the arguments in its placeholders to `out`.
template <class... Arguments>
void sformat_to(std::string& out, Pattern<sizeof...(Arguments)> pattern, const Arguments&... arguments) {
    append_pattern(out, pattern.text, {FormatArgument(arguments)...});
}

/// The number with so many decimals, and never a negative zero: -0.3 with none is "0".
std::string format_decimals(int decimals, double value);

/// The text with each control character (C0, DEL and C1) written as "\u{1b}", so that outside text cannot steer a
/// terminal that shows a log.
std::string escape_controls(std::string_view text);

/// Outside text (a path, a name) as a person must read it: each control character and each character that shows
/// nothing but steers the layout (bidirectional, zero-width) written out as "\u{202e}", line breaks and tabs as "\n",
/// "\r", "\t", and each backslash doubled. A text given as "safe\u{202e}lvk.txt" or with a line break cannot pass for
/// another name.
std::string escape_invisible(std::string_view text);

/// A message as a person or an assistant is shown it, whatever outside text it holds (an argument, a name, a line of
/// a file): its line breaks and tabs kept, each other control character and each character that steers the layout
/// written out as `escape_invisible` writes them, and nothing else changed, so that a text already escaped comes out
/// the same.
std::string escape_message(std::string_view text);

/// Whether `escape_message` writes the character out: a control character other than a line break or a tab, or one
/// that steers the layout.
bool is_written_out(char32_t character);

/// The texts of a range with a separator between them.
template <class Range>
std::string join(const Range& texts, std::string_view separator) {
    std::string joined;
    std::string_view before;
    for (const auto& text : texts) {
        joined.append(before).append(text);
        before = separator;
    }
    return joined;
}

/// The number that the whole text spells, with an optional sign and exponent, or "inf", "infinity" or "nan" in any
/// case. No white space is skipped. A number beyond the type's range reads as infinity or zero.
std::optional<double> parse_double(std::string_view text);

/// As `parse_double`, rounded once to single precision.
std::optional<float> parse_float(std::string_view text);

/// The decimal integer that the whole text spells, with an optional sign, if it fits `T`.
template <std::integral T>
std::optional<T> parse_integer(std::string_view text) {
    if (text.starts_with('+') && !text.starts_with("+-"))
        text.remove_prefix(1);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace korvel::inline base
