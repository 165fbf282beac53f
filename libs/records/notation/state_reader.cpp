#include "base/format.h"
#include "base/unicode.h"
#include "records/notation/text_reader.h"
#include "records/state_text.h"

#include <charconv>

namespace korvel::records {
namespace {

constexpr bool starts_identifier(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

constexpr bool continues_identifier(int c) {
    return starts_identifier(c) || is_digit(c);
}

/// A number without its sign and its digit separators.
struct Literal {
    bool is_negative = false;
    unsigned base = 10;
    std::string digits; ///< With the point and the exponent, if any; or "inf" or "NaN".
    bool is_integer = true;

    std::optional<std::uint64_t> magnitude() const {
        std::uint64_t value = 0;
        const auto result =
            std::from_chars(digits.data(), digits.data() + digits.size(), value, static_cast<int>(base));
        return result.ec == std::errc() ? std::optional(value) : std::nullopt;
    }

    template <class Real>
    std::optional<Real> real() const {
        Real value = 0;
        if (base != 10) {
            const auto integer = magnitude();
            if (!integer)
                return std::nullopt;
            value = static_cast<Real>(*integer);
        } else if constexpr (std::is_same_v<Real, float>) {
            value = parse_float(digits).value();
        } else {
            value = parse_double(digits).value();
        }
        return is_negative ? -value : value;
    }
};

/// Reads a text in memory. Positions in its messages are those of the first character not read.
class StateReader final : public TextReader {
public:
    explicit StateReader(std::string_view text) : TextReader(Input(text)) {}

    Upcoming peek() override {
        const int c = next_token();
        if (at_text())
            return Upcoming::Text;
        if (c == '[')
            return Upcoming::List;
        if (c == '(')
            return at_record_body() ? Upcoming::Other : Upcoming::Tuple;
        return at_number() ? Upcoming::Number : Upcoming::Other;
    }

    void skip_value() override {
        const int c = next_token();
        if (at_text()) {
            scan_text();
        } else if (at_number()) {
            scan_literal("Expected float");
        } else if (c == '\'') {
            skip_character();
        } else if (c == '[') {
            open(']');
            while (next_item())
                skip_value();
        } else if (c == '{') {
            skip_map();
        } else if (c == '(') {
            skip_body();
        } else if (take_identifier()) {
            if (next_token() == '(')
                skip_body();
        } else {
            throw error(c == Input::end ? "Unexpected end of text" : "Unexpected character");
        }
    }

    bool read_bool() override {
        if (take_word("true"))
            return true;
        if (take_word("false"))
            return false;
        throw error("Expected boolean");
    }

    std::uint64_t read_integer(const IntegerRange& range) override {
        const Literal literal = scan_literal("Expected integer");
        if (!literal.is_integer)
            throw error("Expected integer");
        const auto magnitude = literal.magnitude();
        const auto value = magnitude ? fit_integer(literal.is_negative, *magnitude, range) : std::nullopt;
        if (!value)
            throw error("Integer is out of bounds");
        return *value;
    }

    double read_double() override { return read_real<double>(); }
    float read_float() override { return read_real<float>(); }

    std::string_view read_text() override {
        next_token();
        if (!at_text())
            throw error("Expected string");
        return scan_text();
    }

    bool begin_option() override {
        if (take_word("None"))
            return false;
        if (!take_word("Some") || next_token() != '(')
            throw error("Expected option");
        open(')');
        return true;
    }

    void end_option() override { close_single_value(); }

    void begin_list() override { open_container('[', ']', "a sequence"); }

    void begin_tuple(std::size_t length) override { open_tuple('(', ')', length); }

    void begin_map() override { open_container('{', '}', "a map"); }

    RecordForm begin_record(const RecordName& record) override {
        if (record.enumeration.empty()) {
            if (const auto name = take_identifier(); name && *name != record.name)
                throw error(sformat("Expected struct `{}` but found `{}`", record.name, *name));
        }
        if (next_token() != '(')
            throw error(sformat("Expected opening `(` for struct `{}`", record.name));
        open(')');
        return RecordForm::Keyed;
    }

    bool next_item() override {
        const char closer = open_.back().closer;
        next_token();
        const bool is_separated = !std::exchange(open_.back().has_items, true) || input_.take(',');
        if (next_token() == Input::end)
            throw error(sformat("Expected closing `{}`", std::string_view(&closer, 1)));
        if (input_.take(closer)) {
            open_.pop_back();
            return false;
        }
        if (!is_separated)
            throw error("Expected comma");
        return true;
    }

    void end_items(std::size_t length) override {
        std::size_t found = length;
        for (; next_item(); ++found)
            skip_value();
        if (found != length)
            throw wrong_length(found, tuple_description(length));
    }

    std::optional<std::string_view> next_key() override {
        if (!next_item())
            return std::nullopt;
        if (at_text() || open_.back().closer == '}')
            return read_text();
        if (const auto name = take_identifier())
            return name;
        throw error("Expected identifier");
    }

    void begin_value() override {
        next_token();
        if (!input_.take(':'))
            throw error("Expected colon");
    }

    std::string_view begin_variant(std::string_view enumeration) override {
        if (const auto name = take_identifier())
            return *name;
        throw wrong_kind(sformat("enum {}", enumeration));
    }

    void begin_payload(Payload payload) override {
        if (payload != Payload::Value)
            return;
        if (next_token() != '(')
            throw error("Expected opening `(`");
        open(')');
    }

    void end_variant(Payload payload) override {
        if (payload == Payload::Value)
            close_single_value();
    }

    ReadError error(std::string_view message) const override {
        const TextPosition next = input_.position();
        return ReadError(sformat("{}:{}: {}", next.line, next.column, message));
    }
    ReadError duplicate_key(const RecordName& record, std::string_view key) const override {
        return error(sformat("Unexpected duplicate field named `{}` in `{}`", key, record.name));
    }
    ReadError missing_key(const RecordName& record, std::string_view key) const override {
        return error(sformat("Unexpected missing field named `{}` in `{}`", key, record.name));
    }
    ReadError wrong_length(std::size_t found, std::string_view expected) const override {
        return error(sformat("Expected {} but found {} element{} instead", expected, found, found == 1 ? "" : "s"));
    }
    ReadError unknown_variant(std::string_view enumeration, std::string_view found,
                              std::span<const std::string_view> names) const override {
        return error(sformat("Unexpected variant named `{}` in enum `{}`, expected {} instead", found, enumeration,
                             list_names(names)));
    }

private:
    int next_token() override {
        while (true) {
            const int c = input_.peek();
            if (c == ' ' || (c >= '\t' && c <= '\r'))
                input_.advance();
            else if (input_.ahead().starts_with("//"))
                input_.advance(input_.find('\n', 0).value_or(input_.ahead().size()));
            else if (input_.ahead().starts_with("/*"))
                skip_block_comment();
            else
                return c;
        }
    }

    void skip_block_comment() {
        const std::size_t end = input_.ahead().find("*/", 2);
        if (end == std::string_view::npos)
            throw error("Unclosed block comment");
        input_.advance(end + 2);
    }

    void expect_end_of_text() override {
        if (next_token() != Input::end)
            throw error("Non-whitespace trailing characters");
    }

    void open(char closer) override {
        if (open_.size() == max_depth)
            throw error("Exceeded the nesting limit");
        input_.advance();
        open_.push_back({closer});
    }

    void close_single_value() {
        next_token();
        input_.take(',');
        next_token();
        if (!input_.take(')'))
            throw error("Expected closing `)`");
        open_.pop_back();
    }

    // Words.

    bool is_word_at(std::size_t distance, std::string_view word) {
        return input_.ahead().substr(distance).starts_with(word) &&
               !continues_identifier(input_.peek(distance + word.size()));
    }

    bool take_word(std::string_view word) {
        next_token();
        if (!is_word_at(0, word))
            return false;
        input_.advance(word.size());
        return true;
    }

    /// A plain identifier, or a raw one without its "r#".
    std::optional<std::string_view> take_identifier() {
        if (!starts_identifier(next_token()) || at_text())
            return std::nullopt;
        if (input_.ahead().starts_with("r#") && continues_identifier(input_.peek(2)))
            input_.advance(2);
        std::size_t length = 0;
        while (continues_identifier(input_.peek(length)))
            ++length;
        const std::string_view name = input_.ahead().substr(0, length);
        input_.advance(length);
        return name;
    }

    // Numbers.

    bool at_number() {
        const int c = input_.peek();
        return is_digit(c) || c == '+' || c == '-' || c == '.' || is_word_at(0, "inf") || is_word_at(0, "NaN");
    }

    /// Appends the digits that come next, and tells whether there were any.
    bool take_digits(Literal& literal) {
        if (!digit_value(input_.peek(), literal.base))
            return false;
        for (int c = input_.peek(); c == '_' || digit_value(c, literal.base); c = input_.peek()) {
            if (c != '_')
                literal.digits += static_cast<char>(c);
            input_.advance();
        }
        return true;
    }

    /// Appends the next character if it is one of `marks`, which make the literal a real number.
    bool take_mark(Literal& literal, std::string_view marks) {
        const auto mark = std::ranges::find_if(marks, [this](char c) { return input_.take(c); });
        if (mark == marks.end())
            return false;
        literal.digits += *mark;
        literal.is_integer = false;
        return true;
    }

    unsigned take_base_prefix() {
        for (const auto& [prefix, base] : {std::pair{"0x", 16U}, {"0o", 8U}, {"0b", 2U}}) {
            if (!input_.ahead().starts_with(prefix))
                continue;
            input_.advance(2);
            return base;
        }
        return 10;
    }

    Literal scan_literal(std::string_view complaint) {
        Literal literal{.is_negative = next_token() == '-'};
        input_.take(literal.is_negative ? '-' : '+');
        for (const std::string_view word : {"inf", "NaN"}) {
            if (!is_word_at(0, word))
                continue;
            input_.advance(word.size());
            return {.is_negative = literal.is_negative, .digits = std::string(word), .is_integer = false};
        }

        literal.base = take_base_prefix();
        bool is_complete = take_digits(literal);
        if (literal.base == 10 && take_mark(literal, "."))
            is_complete |= take_digits(literal);
        if (literal.base == 10 && is_complete && take_mark(literal, "eE")) {
            take_mark(literal, "+-");
            is_complete = take_digits(literal);
        }
        if (!is_complete)
            throw error(complaint);
        return literal;
    }

    template <class Real>
    Real read_real() {
        if (const auto value = scan_literal("Expected float").real<Real>())
            return *value;
        throw error("Integer is out of bounds");
    }

    // Texts.

    /// The number of '#' marks of the raw text that comes next, if one does.
    std::optional<std::size_t> raw_text_marks() {
        if (input_.peek() != 'r')
            return std::nullopt;
        std::size_t n_marks = 0;
        while (input_.peek(1 + n_marks) == '#')
            ++n_marks;
        return input_.peek(1 + n_marks) == '"' ? std::optional(n_marks) : std::nullopt;
    }

    bool at_text() { return input_.peek() == '"' || raw_text_marks(); }

    std::string_view scan_text() {
        text_.clear();
        if (const auto n_marks = raw_text_marks())
            scan_raw_text(*n_marks);
        else
            scan_quoted('"');
        if (!is_valid_utf8(text_))
            throw error("Invalid UTF-8 in a string");
        return text_;
    }

    void scan_raw_text(std::size_t n_marks) {
        input_.advance(n_marks + 2);
        const std::string closer = '"' + std::string(n_marks, '#');
        const std::size_t length = input_.ahead().find(closer);
        if (length == std::string_view::npos)
            throw error("Expected end of string");
        text_ = input_.ahead().substr(0, length);
        input_.advance(length + closer.size());
    }

    void scan_quoted(char quote) {
        input_.advance();
        while (!input_.take(quote)) {
            const int c = input_.peek();
            if (c == Input::end)
                throw error("Expected end of string");
            input_.advance();
            if (c == '\\')
                scan_escape();
            else
                text_ += static_cast<char>(c);
        }
    }

    void scan_escape() {
        constexpr std::string_view letters = "\"'\\nrt0";
        constexpr std::array meanings{'"', '\'', '\\', '\n', '\r', '\t', '\0'};
        if (input_.take('u'))
            return append_code_point(text_, scan_code_point());
        if (input_.take('x')) {
            const auto byte = take_hex_digits(2);
            if (!byte)
                throw error("Invalid escape");
            text_ += static_cast<char>(*byte);
            return;
        }
        const std::size_t index = letters.find(static_cast<char>(input_.peek()));
        if (index == std::string_view::npos)
            throw error("Invalid escape");
        text_ += meanings[index];
        input_.advance();
    }

    /// Reads "{1f3a4}".
    char32_t scan_code_point() {
        const std::size_t n_digits = input_.take('{') ? input_.find('}', 0).value_or(0) : 0;
        const auto code = n_digits >= 1 && n_digits <= 6 ? take_hex_digits(n_digits) : std::nullopt;
        if (!code || *code > 0x10FFFF || (*code >= 0xD800 && *code < 0xE000))
            throw error("Invalid escape");
        input_.advance();
        return *code;
    }

    // Values of unknown keys.

    void skip_character() {
        text_.clear();
        scan_quoted('\'');
        const auto starts_character = [](unsigned char byte) { return (byte & 0xC0) != 0x80; };
        if (!is_valid_utf8(text_) || std::ranges::count_if(text_, starts_character) != 1)
            throw error("Expected character");
    }

    void skip_map() {
        open('}');
        while (next_item()) {
            skip_value();
            begin_value();
            skip_value();
        }
    }

    /// Tells a record's parentheses from a tuple's by what follows their first word.
    bool at_record_body() {
        const std::size_t start = input_.offset();
        input_.advance();
        next_token();
        const bool has_key = at_text() ? (scan_text(), true) : take_identifier().has_value();
        const bool is_record = has_key && next_token() == ':';
        input_.rewind(start);
        return is_record;
    }

    void skip_body() {
        const bool is_record = at_record_body();
        open(')');
        while (is_record ? next_key().has_value() : next_item()) {
            if (is_record)
                begin_value();
            skip_value();
        }
    }

    ReadError wrong_kind(std::string_view expected) override {
        return error(sformat("Expected {} but found {} instead", expected, describe_next()));
    }

    std::string describe_next() {
        switch (peek()) {
        case Upcoming::Text: return "a string";
        case Upcoming::Number: return "a number";
        case Upcoming::List: return "a sequence";
        case Upcoming::Tuple: return "a tuple";
        case Upcoming::Other: break;
        }
        if (const auto name = take_identifier())
            return sformat("`{}`", *name);
        return input_.peek() == Input::end ? "the end of the text" : "another value";
    }
};

} // namespace

Status detail::read_state_text(const Type& type, void* value, std::string_view text) {
    return StateReader(text).read_document(type, value);
}

} // namespace korvel::records
