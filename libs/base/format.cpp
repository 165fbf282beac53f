#include "base/format.h"

#include "base/contract.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace korvel::inline base {
namespace {

struct Layout {
    char fill = ' ';
    char align = 0;
    bool plus = false;
    bool zero_padded = false;
    std::size_t width = 0;
    std::optional<int> precision;
    char type = 0;
};

/// The digits d.ddd and the power of ten of a finite number that is not negative.
struct Scientific {
    std::string digits;
    int exponent = 0;
};

template <std::floating_point T>
Scientific shortest_scientific(T magnitude) {
    char buffer[32];
    const std::string_view text(buffer,
                                std::to_chars(buffer, std::end(buffer), magnitude, std::chars_format::scientific).ptr);
    const std::size_t marker = text.find('e');
    return {std::string(text.substr(0, marker)), *parse_integer<int>(text.substr(marker + 1))};
}

Scientific rounded_scientific(double magnitude, int decimals) {
    const std::string text = fmt::format("{:.{}e}", magnitude, decimals);
    const std::size_t marker = text.find('e');
    return {text.substr(0, marker), *parse_integer<int>(std::string_view(text).substr(marker + 1))};
}

std::string with_exponent(const Scientific& number) {
    return number.digits + 'e' + std::to_string(number.exponent);
}

std::string without_exponent(Scientific number) {
    std::string& digits = number.digits;
    std::erase(digits, '.');
    if (number.exponent < 0)
        return "0." + std::string(static_cast<std::size_t>(-number.exponent - 1), '0') + digits;
    const auto whole_digits = static_cast<std::size_t>(number.exponent) + 1;
    if (whole_digits < digits.size())
        digits.insert(whole_digits, 1, '.');
    else
        digits.resize(whole_digits, '0');
    return digits;
}

template <std::floating_point T>
std::string magnitude_text(T magnitude, const Layout& layout) {
    if (std::isinf(magnitude))
        return "inf";
    if (layout.precision)
        return layout.type == 'e' ? with_exponent(rounded_scientific(magnitude, *layout.precision))
                                  : fmt::format("{:.{}f}", static_cast<double>(magnitude), *layout.precision);
    const Scientific number = shortest_scientific(magnitude);
    if (layout.type == 'e' || (layout.type == '?' && (number.exponent < -4 || number.exponent >= 16)))
        return with_exponent(number);
    std::string text = without_exponent(number);
    if (layout.type == '?' && !text.contains('.'))
        text += ".0";
    return text;
}

std::string magnitude_text(std::uint64_t magnitude, const Layout& layout) {
    if (layout.type == 'x')
        return fmt::format("{:x}", magnitude);
    return layout.type == 'X' ? fmt::format("{:X}", magnitude) : std::to_string(magnitude);
}

/// Appends the text, with its control characters (C0, DEL and C1) as "\u{1b}"; `escape` may write others its own way.
template <class Escape>
void append_escaped(std::string& out, std::string_view text, Escape escape) {
    while (!text.empty()) {
        std::string_view rest = text;
        const char32_t character = take_code_point(rest);
        const std::string_view bytes = text.substr(0, text.size() - rest.size());
        text = rest;
        if (escape(out, character))
            continue;
        if (is_control(character))
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(character));
        else
            out += bytes;
    }
}

/// Writes the character as "\n" when it is one of `special`, with the letter of `escapes` at the same place.
bool escape_among(std::string& out, char32_t character, std::string_view special, std::string_view escapes) {
    const std::size_t index = character < 0x80 ? special.find(static_cast<char>(character)) : special.npos;
    if (index != special.npos)
        out.append({'\\', escapes[index]});
    return index != special.npos;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    append_escaped(out, text, [](std::string& to, char32_t character) {
        return escape_among(to, character, "\"\\\n\r\t", "\"\\nrt");
    });
    return out + '"';
}

} // namespace

std::string format_decimals(int decimals, double value) {
    std::string text = fill_pattern("{:.{}}", {value, decimals});
    if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

std::string escape_controls(std::string_view text) {
    std::string out;
    append_escaped(out, text, [](std::string&, char32_t) { return false; });
    return out;
}

namespace {

/// Writes a character that steers the layout as "\\u{202e}".
bool escape_layout_format(std::string& out, char32_t character) {
    if (!is_layout_format(character))
        return false;
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(character));
    return true;
}

} // namespace

std::string escape_invisible(std::string_view text) {
    std::string out;
    append_escaped(out, text, [](std::string& to, char32_t character) {
        return escape_among(to, character, "\\\n\r\t", "\\nrt") || escape_layout_format(to, character);
    });
    return out;
}

bool is_written_out(char32_t character) {
    if (character >= ' ' && character < 0x7f)
        return false;
    return (is_control(character) && character != '\n' && character != '\t') || is_layout_format(character);
}

std::string escape_message(std::string_view text) {
    const bool plain = std::ranges::all_of(
        text, [](char byte) { return (byte >= ' ' && byte < '\x7f') || byte == '\n' || byte == '\t'; });
    if (plain)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text, [](std::string& to, char32_t character) {
        if (character == '\n' || character == '\t') {
            to += static_cast<char>(character);
            return true;
        }
        return escape_layout_format(to, character);
    });
    return out;
}

namespace {

/// Writes values of each kind in one layout.
struct Writer {
    std::string& out;
    const Layout& layout;
    DecimalMark mark;

    void operator()(std::string_view text) const {
        if (layout.type == '?')
            return pad(quoted(text), '<');
        pad(layout.precision ? first_code_points(text, static_cast<std::size_t>(*layout.precision)) : text, '<');
    }
    void operator()(char character) const { pad({&character, 1}, '<'); }
    void operator()(std::uint64_t number) const { signed_number(false, magnitude_text(number, layout)); }
    void operator()(std::int64_t number) const {
        const auto bits = static_cast<std::uint64_t>(number);
        signed_number(number < 0, magnitude_text(number < 0 ? 0 - bits : bits, layout));
    }
    template <std::floating_point T>
    void operator()(T number) const {
        if (std::isnan(number))
            return pad("NaN", '>');
        std::string text = magnitude_text(std::abs(number), layout);
        std::ranges::replace(text, '.', static_cast<char>(mark));
        signed_number(std::signbit(number), std::move(text));
    }

    void signed_number(bool negative, std::string text) const {
        const std::string_view sign = negative ? "-" : layout.plus ? "+" : "";
        if (layout.zero_padded && sign.size() + text.size() < layout.width)
            text.insert(0, layout.width - sign.size() - text.size(), '0');
        pad(text.insert(0, sign), '>');
    }

    void pad(std::string_view text, char natural_align) const {
        const std::size_t length = layout.width == 0 ? 0 : code_point_count(text);
        const std::size_t padding = layout.width > length ? layout.width - length : 0;
        const char align = layout.align ? layout.align : natural_align;
        const std::size_t before = align == '>' ? padding : align == '^' ? padding / 2 : 0;
        out.append(before, layout.fill).append(text).append(padding - before, layout.fill);
    }
};

/// Walks a pattern, handing out its arguments.
class PatternReader {
public:
    PatternReader(std::string_view pattern, std::initializer_list<FormatArgument> arguments, DecimalMark mark)
        : rest_(pattern), arguments_(arguments), mark_(mark) {}

    void append_to(std::string& out) {
        while (!rest_.empty()) {
            const std::size_t literal = std::min(rest_.find_first_of("{}"), rest_.size());
            out.append(rest_.substr(0, literal));
            rest_.remove_prefix(literal);
            if (skip("{{"))
                out += '{';
            else if (skip("}}") || skip("}"))
                out += '}';
            else if (skip("{"))
                append_placeholder(out);
        }
    }

private:
    void append_placeholder(std::string& out) {
        const std::optional<std::size_t> index = digits();
        const FormatArgument& value = argument(index ? *index : next_argument_++);
        const Layout layout = skip(":") ? read_layout() : Layout();
        require(skip("}"), "a placeholder is malformed");
        std::visit(Writer{out, layout, mark_}, value.value);
    }

    Layout read_layout() {
        constexpr std::string_view aligns = "<^>";
        Layout layout;
        if (rest_.size() > 1 && rest_[0] != '}' && aligns.contains(rest_[1]))
            layout.fill = take();
        if (!rest_.empty() && aligns.contains(rest_[0]))
            layout.align = take();
        layout.plus = skip("+");
        layout.zero_padded = skip("0");
        layout.width = count().value_or(0);
        if (skip("."))
            layout.precision = static_cast<int>(count().value_or(0));
        if (!rest_.empty() && std::string_view("exX?").contains(rest_[0]))
            layout.type = take();
        return layout;
    }

    std::optional<std::size_t> count() {
        if (!skip("{}"))
            return digits();
        return parse_integer<std::size_t>(fill_pattern("{}", {argument(next_argument_++)}));
    }

    std::optional<std::size_t> digits() {
        const std::string_view run = rest_.substr(0, rest_.find_first_not_of("0123456789"));
        rest_.remove_prefix(run.size());
        return parse_integer<std::size_t>(run);
    }

    const FormatArgument& argument(std::size_t index) const {
        require(index < arguments_.size(), "a placeholder has no argument");
        return arguments_.begin()[index];
    }

    bool skip(std::string_view prefix) {
        const bool found = rest_.starts_with(prefix);
        if (found)
            rest_.remove_prefix(prefix.size());
        return found;
    }

    char take() {
        const char first = rest_.front();
        rest_.remove_prefix(1);
        return first;
    }

    std::string_view rest_;
    std::initializer_list<FormatArgument> arguments_;
    DecimalMark mark_;
    std::size_t next_argument_ = 0;
};

/// Whether a decimal number that is out of range is too large, and not too small.
bool overflows(std::string_view text) {
    const std::size_t marker = std::min(text.find_first_of("eE"), text.size());
    const std::string_view mantissa = text.substr(0, marker);
    const auto point = static_cast<double>(std::min(mantissa.find('.'), mantissa.size()));
    const auto first_digit = static_cast<double>(mantissa.find_first_of("123456789"));
    const double exponent = marker < text.size() ? parse_double(text.substr(marker + 1)).value_or(0.0) : 0.0;
    return point - first_digit + exponent > 0.0;
}

template <std::floating_point T>
std::optional<T> parse_real(std::string_view text) {
    if (text.starts_with('+') && !text.starts_with("+-"))
        text.remove_prefix(1);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::invalid_argument || end != text.data() + text.size() || text.ends_with(')'))
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        value = overflows(text) ? std::numeric_limits<T>::infinity() : T(0);
        return text.starts_with('-') ? -value : value;
    }
    return value;
}

} // namespace

void append_pattern(std::string& out, std::string_view pattern, std::initializer_list<FormatArgument> arguments,
                    DecimalMark mark) {
    PatternReader(pattern, arguments, mark).append_to(out);
}

std::string fill_pattern(std::string_view pattern, std::initializer_list<FormatArgument> arguments, DecimalMark mark) {
    std::string out;
    append_pattern(out, pattern, arguments, mark);
    return out;
}

std::optional<double> parse_double(std::string_view text) {
    return parse_real<double>(text);
}

std::optional<float> parse_float(std::string_view text) {
    return parse_real<float>(text);
}

} // namespace korvel::inline base
