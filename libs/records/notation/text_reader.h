#pragma once

#include "records/notation/input.h"
#include "records/reader.h"
#include "records/type.h"

namespace korvel::records {

/// What the readers of both notations share: the characters, the open containers and the way a whole text is read.
class TextReader : public Reader {
public:
    /// Reads one value, which must be all that the text holds.
    Status read_document(const Type& type, void* value);

    bool read_verbatim_text(FunctionRef<bool(std::string_view)> decode) final;

protected:
    /// A container whose end has not been met.
    struct Open {
        char closer;
        bool has_items = false;
    };

    explicit TextReader(Input input) : input_(std::move(input)) {}

    /// Skips whatever may stand between two tokens and returns the next character, unconsumed.
    virtual int next_token() = 0;
    /// The next token where a value must stand.
    virtual int next_value_token() { return next_token(); }
    virtual void expect_end_of_text() = 0;
    /// Consumes the opening bracket that `closer` answers.
    virtual void open(char closer) = 0;
    /// Says what stands at the next token instead of the `expectation`.
    virtual ReadError wrong_kind(std::string_view expectation) = 0;

    /// Opens the list or the map that `opener` begins and `closer` ends; anything else is the wrong kind.
    void open_container(char opener, char closer, std::string_view expectation) {
        if (next_value_token() != opener)
            throw wrong_kind(expectation);
        open(closer);
    }
    /// The same for a tuple of `length` values, its description written only when it is refused.
    void open_tuple(char opener, char closer, std::size_t length);

    /// Moves the characters before the next quote, backslash or control character into `text_`.
    void take_plain_run();
    /// The value of the next `count` characters as hexadecimal digits, which are consumed; none if one is not.
    std::optional<char32_t> take_hex_digits(std::size_t count);

    Input input_;
    std::vector<Open> open_;
    std::string text_; ///< The text being unescaped, or the one read last.
};

constexpr bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

/// The value of a digit in any base up to 16.
std::optional<unsigned> digit_value(int c, unsigned base);

/// The two's complement of a signed magnitude, if `range` holds it.
std::optional<std::uint64_t> fit_integer(bool is_negative, std::uint64_t magnitude, const IntegerRange& range);

/// "`a`", "`a` or `b`", or "one of `a`, `b`, `c`".
std::string list_names(std::span<const std::string_view> names);

} // namespace korvel::records
