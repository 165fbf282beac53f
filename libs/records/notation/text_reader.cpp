#include "records/notation/text_reader.h"

#include "base/format.h"
#include "records/shape.h"

namespace korvel::records {

Status TextReader::read_document(const Type& type, void* value) {
    try {
        type.read(*this, value);
        expect_end_of_text();
        return {};
    } catch (const ReadError& error) {
        return fail(error.what());
    }
}

void TextReader::open_tuple(char opener, char closer, std::size_t length) {
    if (next_value_token() != opener)
        throw wrong_kind(tuple_description(length));
    open(closer);
}

bool TextReader::read_verbatim_text(FunctionRef<bool(std::string_view)> decode) {
    if (next_token() != '"')
        return false;
    const auto closing_quote = input_.find('"', 1);
    if (!closing_quote || !decode(input_.ahead().substr(1, *closing_quote - 1)))
        return false;
    input_.advance(*closing_quote + 1);
    return true;
}

void TextReader::take_plain_run() {
    while (input_.peek() != Input::end) {
        const std::string_view ahead = input_.ahead();
        const auto stop = std::ranges::find_if(ahead, [](unsigned char c) { return c == '"' || c == '\\' || c < ' '; });
        const std::string_view run(ahead.begin(), stop);
        text_ += run;
        input_.advance(run.size());
        if (stop != ahead.end())
            return;
    }
}

std::optional<char32_t> TextReader::take_hex_digits(std::size_t count) {
    char32_t value = 0;
    for (; count > 0; --count) {
        const auto digit = digit_value(input_.peek(), 16);
        if (!digit)
            return std::nullopt;
        value = value * 16 + *digit;
        input_.advance();
    }
    return value;
}

std::optional<unsigned> digit_value(int c, unsigned base) {
    int value = 16;
    if (is_digit(c))
        value = c - '0';
    if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    if (static_cast<unsigned>(value) >= base)
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> fit_integer(bool is_negative, std::uint64_t magnitude, const IntegerRange& range) {
    const std::uint64_t limit = is_negative ? -static_cast<std::uint64_t>(range.min) : range.max;
    if (magnitude > limit)
        return std::nullopt;
    return is_negative ? -magnitude : magnitude;
}

std::string list_names(std::span<const std::string_view> names) {
    std::string list = names.size() > 2 ? "one of " : "";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            list += names.size() == 2 ? " or " : ", ";
        list += sformat("`{}`", names[i]);
    }
    return list;
}

} // namespace korvel::records
