#include "base/format.h"
#include "base/unicode.h"
#include "records/json.h"
#include "records/notation/real_text.h"
#include "records/notation/text_reader.h"

#include <array>
#include <cmath>

namespace korvel::records {
namespace {

/// A JSON number, and its exact value too when it is written as an integer that 64 bits hold.
struct Number {
    double value = 0.0;
    bool is_negative = false;
    std::optional<std::uint64_t> magnitude;

    std::string description() const {
        if (magnitude)
            return sformat("integer `{}{}`", is_negative ? "-" : "", *magnitude);
        return sformat("floating point `{}`", real_text(value, json_reals));
    }
};

/// Positions in its messages are those of the last character looked at.
class JsonReader final : public TextReader {
public:
    JsonReader(Input input, Strictness strictness) : TextReader(std::move(input)), strictness_(strictness) {}

    /// Reads the document, giving up what does not read; the text must be in memory.
    Result<std::vector<Loss>> salvage_document(const Type& type, void* value, std::string_view text) {
        Salvaging salvaging;
        salvaging_ = &salvaging;
        text_in_memory_ = text;
        if (Status read = read_document(type, value); !read)
            return fail(read.error());
        return std::move(salvaging.losses);
    }

    /// The members of the object that a text in memory holds; none if it holds another value.
    std::optional<Members> index_document(std::string_view text) {
        indexing_ = true;
        std::optional<Members> members;
        if (next_token() == '{') {
            members.emplace();
            open('}');
            while (const auto key = next_key()) {
                Member& member = members->emplace_back(Member{.key = std::string(*key)});
                begin_value();
                next_token();
                const std::size_t start = input_.offset();
                skip_value();
                member.value = text.substr(start, input_.offset() - start);
            }
        } else {
            skip_value();
        }
        expect_end_of_text();
        return members;
    }

    /// The texts of the items of the list that a text in memory holds; none if it holds another value.
    std::optional<std::vector<std::string_view>> index_list(std::string_view text) {
        indexing_ = true;
        std::optional<std::vector<std::string_view>> items;
        if (next_token() == '[') {
            items.emplace();
            open(']');
            while (next_item()) {
                next_token();
                const std::size_t start = input_.offset();
                skip_value();
                items->push_back(text.substr(start, input_.offset() - start));
            }
        } else {
            skip_value();
        }
        expect_end_of_text();
        return items;
    }

    Upcoming peek() override {
        const int c = next_value_token();
        if (c == '"')
            return Upcoming::Text;
        if (c == '[')
            return Upcoming::List;
        return c == '-' || is_digit(c) || non_finite_ahead() ? Upcoming::Number : Upcoming::Other;
    }

    void skip_value() override {
        switch (next_value_token()) {
        case '[':
            open(']');
            while (next_item())
                skip_value();
            break;
        case '{':
            open('}');
            while (next_key()) {
                begin_value();
                skip_value();
            }
            break;
        case '"': scan_text(Skipped::Yes); break;
        case 'n': scan_word("null"); break;
        case 't': scan_word("true"); break;
        case 'f': scan_word("false"); break;
        default:
            if (!take_non_finite())
                scan_number(Skipped::Yes);
        }
    }

    bool read_bool() override {
        const int c = next_value_token();
        if (c != 't' && c != 'f')
            throw invalid_type("a boolean");
        scan_word(c == 't' ? "true" : "false");
        return c == 't';
    }

    std::uint64_t read_integer(const IntegerRange& range) override {
        const Number number = read_number(range.name);
        if (!number.magnitude)
            throw invalid_type(number.description(), range.name);
        if (const auto value = fit_integer(number.is_negative, *number.magnitude, range))
            return *value;
        throw error(sformat("invalid value: {}, expected {}", number.description(), range.name));
    }

    double read_double() override { return read_number("f64").value; }
    float read_float() override { return static_cast<float>(read_number("f32").value); }

    std::string_view read_text() override {
        if (next_value_token() != '"')
            throw invalid_type("a string");
        return scan_text();
    }

    bool begin_option() override { return !take_null(); }
    void end_option() override {}

    void begin_list() override { open_container('[', ']', "a sequence"); }

    void begin_tuple(std::size_t length) override { open_tuple('[', ']', length); }

    void begin_map() override { open_container('{', '}', "a map"); }

    RecordForm begin_record(const RecordName& record) override {
        const int c = next_value_token();
        const bool may_be_positional = !is_tolerant() || record.enumeration.empty();
        if (c != '{' && !(c == '[' && may_be_positional))
            throw invalid_type(record.description());
        open(c == '{' ? '}' : ']');
        return c == '{' ? RecordForm::Keyed : RecordForm::Positional;
    }

    bool next_item() override {
        const char closer = open_.back().closer;
        const int c = next_token();
        if (c == Input::end)
            throw error(closer == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
        if (input_.take(closer)) {
            open_.pop_back();
            return false;
        }
        if (!std::exchange(open_.back().has_items, true))
            return true;
        if (!input_.take(','))
            throw unexpected(closer == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
        if (next_value_token() == closer)
            throw unexpected("trailing comma");
        return true;
    }

    void end_items(std::size_t length) override {
        if (const int c = next_token(); c != ',' && c != ']' && c != Input::end)
            throw unexpected("trailing characters");
        if (!next_item())
            return;
        if (!is_tolerant())
            throw unexpected("trailing characters");
        do {
            skip_value();
            ++length;
        } while (next_item());
        throw wrong_length(length, "fewer elements in array");
    }

    std::optional<std::string_view> next_key() override {
        if (!next_item())
            return std::nullopt;
        if (next_token() != '"')
            throw unexpected("key must be a string");
        return scan_text();
    }

    void begin_value() override {
        if (next_token() == Input::end)
            throw error("EOF while parsing an object");
        if (!input_.take(':'))
            throw unexpected("expected `:`");
    }

    std::string_view begin_variant(std::string_view) override {
        const int c = next_value_token();
        variant_is_bare_ = c == '"';
        if (variant_is_bare_)
            return scan_text();
        if (c != '{')
            throw is_tolerant() ? invalid_type("string or map") : unexpected("expected value");
        open('}');
        if (next_value_token() != '"')
            throw not_one_variant();
        return scan_text();
    }

    void begin_payload(Payload payload) override {
        if (!variant_is_bare_) {
            begin_value();
            if (payload == Payload::None && !take_null())
                throw invalid_type("unit");
        } else if (payload != Payload::None) {
            throw invalid_type("unit variant", payload == Payload::Fields ? "struct variant" : "newtype variant");
        }
    }

    void end_variant(Payload payload) override {
        if (payload == Payload::None && variant_is_bare_)
            return;
        if (next_token() == Input::end)
            throw error("EOF while parsing an object");
        if (!input_.take('}'))
            throw not_one_variant();
        open_.pop_back();
    }

    bool is_tolerant() const override { return strictness_ != Strictness::Strict; }
    bool refuses_unknown_keys() const override { return refuses_unknown_keys_; }
    void refuse_unknown_keys(bool refused) { refuses_unknown_keys_ = refused; }
    /// A salvaging reader names the value: it is damaged, and takes its key's default rather than 0.
    bool skip_lost_number() override { return strictness_ == Strictness::Tolerant && take_null(); }

    std::optional<ReadError> attempt(FunctionRef<void()> read) override {
        if (!is_tolerant())
            return Reader::attempt(read);
        const std::size_t start = input_.offset();
        const std::size_t depth = open_.size();
        try {
            read();
            return std::nullopt;
        } catch (const ReadError& failure) {
            input_.rewind(start);
            open_.resize(depth);
            next_token();
            const std::size_t value_start = input_.offset();
            skip_value();
            stepped_over_ =
                text_in_memory_.substr(std::min(value_start, text_in_memory_.size()), input_.offset() - value_start);
            return failure;
        }
    }

    std::string_view stepped_over() const override { return stepped_over_; }

    ReadError error(std::string_view message) const override {
        const TextPosition next = input_.position();
        return ReadError(
            sformat("{} at line {} column {}", message, next.line, std::max<std::size_t>(next.column - 1, 1)));
    }
    ReadError duplicate_key(const RecordName&, std::string_view key) const override {
        return error(sformat("duplicate field `{}`", key));
    }
    ReadError missing_key(const RecordName&, std::string_view key) const override {
        return error(sformat("missing field `{}`", key));
    }
    ReadError wrong_length(std::size_t found, std::string_view expected) const override {
        return error(sformat("invalid length {}, expected {}", found, expected));
    }
    ReadError unknown_variant(std::string_view, std::string_view found,
                              std::span<const std::string_view> names) const override {
        return error(sformat("unknown variant `{}`, expected {}", found, list_names(names)));
    }

private:
    int next_token() override {
        int c = input_.peek();
        for (; c == ' ' || c == '\n' || c == '\r' || c == '\t'; c = input_.peek())
            input_.advance();
        return c;
    }

    int next_value_token() override {
        const int c = next_token();
        if (c == Input::end)
            throw error("EOF while parsing a value");
        return c;
    }

    void expect_end_of_text() override {
        if (next_token() != Input::end)
            throw unexpected("trailing characters");
    }

    void open(char closer) override {
        if (open_.size() + 1 == max_depth)
            throw unexpected("recursion limit exceeded");
        input_.advance();
        open_.push_back({closer});
    }

    bool take_null() {
        if (next_token() != 'n')
            return false;
        scan_word("null");
        return true;
    }

    void scan_word(std::string_view word) {
        for (const char letter : word)
            if (!input_.take(letter))
                throw unexpected_in_value("expected ident");
    }

    Number read_number(std::string_view expectation) {
        if (peek() != Upcoming::Number)
            throw invalid_type(expectation);
        if (const std::optional<std::string_view> word = take_non_finite())
            throw invalid_type(sformat("non-finite number `{}`", *word), expectation);
        return scan_number();
    }

    /// The words that scripts write for the numbers that JSON cannot hold. A text that is read strictly has none;
    /// elsewhere each is one value that does not read as a number, rather than a damaged text.
    static constexpr std::array<std::string_view, 3> non_finite_words{"NaN", "Infinity", "-Infinity"};

    std::optional<std::string_view> non_finite_ahead() {
        if (!is_tolerant() && !indexing_)
            return std::nullopt;
        const std::string_view ahead = input_.ahead();
        for (const std::string_view word : non_finite_words)
            if (ahead.starts_with(word))
                return word;
        return std::nullopt;
    }

    std::optional<std::string_view> take_non_finite() {
        const std::optional<std::string_view> word = non_finite_ahead();
        if (word)
            input_.advance(word->size());
        return word;
    }

    /// The distance past the digits that start `from` characters ahead, of which there must be one.
    std::size_t past_digits(std::size_t from) {
        std::size_t past = from;
        while (is_digit(input_.peek(past)))
            ++past;
        if (past > from)
            return past;
        input_.advance(from);
        throw unexpected_in_value(from == 0 ? "expected value" : "invalid number");
    }

    enum class Skipped : bool { No, Yes };

    /// A number too large for a double is an error where it is read; a number stepped over whole, where a damaged
    /// value is only that value, is not.
    Number scan_number(Skipped skipped = Skipped::No) {
        Number number{.is_negative = input_.peek() == '-'};
        const std::size_t n_signs = number.is_negative ? 1 : 0;
        const std::size_t integer_length = past_digits(n_signs);
        if (input_.peek(n_signs) == '0' && integer_length > n_signs + 1) {
            input_.advance(n_signs + 1);
            throw unexpected("invalid number");
        }
        std::size_t length = integer_length;
        if (input_.peek(length) == '.')
            length = past_digits(length + 1);
        if (const int e = input_.peek(length); e == 'e' || e == 'E') {
            const int sign = input_.peek(length + 1);
            length = past_digits(length + (sign == '+' || sign == '-' ? 2 : 1));
        }

        const std::string_view text = input_.ahead().substr(0, length);
        input_.advance(length);
        number.value = parse_double(text).value();
        if (std::isinf(number.value) && (skipped == Skipped::No || (!is_tolerant() && !indexing_)))
            throw error("number out of range");
        if (length == integer_length)
            number.magnitude = parse_integer<std::uint64_t>(text.substr(n_signs));
        return number;
    }

    /// A text stepped over whole, where a damaged value is only that value, may hold raw control characters and
    /// bytes that are no UTF-8; where it is read, they are an error.
    std::string_view scan_text(Skipped skipped = Skipped::No) {
        const bool lenient = skipped == Skipped::Yes && (is_tolerant() || indexing_);
        text_.clear();
        input_.advance();
        for (take_plain_run(); !input_.take('"'); take_plain_run()) {
            if (input_.peek() == Input::end)
                throw error("EOF while parsing a string");
            if (input_.take('\\')) {
                scan_escape();
            } else if (lenient) {
                input_.advance();
            } else {
                throw unexpected("control character (\\u0000-\\u001F) found while parsing a string");
            }
        }
        if (!lenient && !is_valid_utf8(text_))
            throw error("invalid unicode code point");
        return text_;
    }

    void scan_escape() {
        constexpr std::string_view letters = "\"\\/bfnrt";
        constexpr std::string_view meanings = "\"\\/\b\f\n\r\t";
        if (input_.take('u'))
            return append_code_point(text_, scan_code_point());
        if (input_.peek() == Input::end)
            throw error("EOF while parsing a string");
        const std::size_t index = letters.find(static_cast<char>(input_.peek()));
        if (index == std::string_view::npos)
            throw unexpected("invalid escape");
        text_ += meanings[index];
        input_.advance();
    }

    /// Reads one UTF-16 unit, or the two of a surrogate pair.
    char32_t scan_code_point() {
        const auto is_high = [](char32_t unit) { return unit >= 0xD800 && unit < 0xDC00; };
        const auto is_low = [](char32_t unit) { return unit >= 0xDC00 && unit < 0xE000; };
        const auto first = take_hex_digits(4);
        if (!first)
            throw unexpected("invalid escape");
        if (!is_high(*first) && !is_low(*first))
            return *first;

        const auto second =
            is_high(*first) && input_.take('\\') && input_.take('u') ? take_hex_digits(4) : std::nullopt;
        if (!second || !is_low(*second))
            throw error("lone surrogate in hex escape");
        return 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00);
    }

    /// An error that points at the next character.
    ReadError unexpected(std::string_view message) {
        input_.advance();
        return error(message);
    }

    ReadError unexpected_in_value(std::string_view message) {
        return input_.peek() == Input::end ? error("EOF while parsing a value") : unexpected(message);
    }

    ReadError not_one_variant() {
        return unexpected(is_tolerant() ? "invalid value: map, expected map with a single key" : "expected value");
    }

    ReadError invalid_type(std::string_view met, std::string_view expectation) const {
        return error(sformat("invalid type: {}, expected {}", met, expectation));
    }

    ReadError wrong_kind(std::string_view expectation) override { return invalid_type(expectation); }

    /// Reads enough of the next value to say what it is.
    ReadError invalid_type(std::string_view expectation) {
        switch (const int c = next_value_token()) {
        case '[':
        case '{': input_.advance(); return invalid_type(c == '[' ? "sequence" : "map", expectation);
        case '"': return invalid_type(sformat("string \"{}\"", scan_text()), expectation);
        case 'n': scan_word("null"); return invalid_type("null", expectation);
        case 't':
        case 'f': return invalid_type(read_bool() ? "boolean `true`" : "boolean `false`", expectation);
        default:
            if (const std::optional<std::string_view> word = take_non_finite())
                return invalid_type(sformat("non-finite number `{}`", *word), expectation);
            return invalid_type(scan_number().description(), expectation);
        }
    }

    Strictness strictness_;
    std::string_view text_in_memory_; ///< The whole text, when it is in memory and its pieces are asked for.
    std::string_view stepped_over_;
    bool variant_is_bare_ = false; ///< The latest variant was a string, not an object with one key.
    bool refuses_unknown_keys_ = false;
    bool indexing_ = false; ///< Only cutting a text into its values, which are read later.
};

} // namespace

Status detail::read_json(const Type& type, void* value, const Source& source, UnknownKeys unknown_keys) {
    JsonReader reader(Input(source), Strictness::Strict);
    reader.refuse_unknown_keys(unknown_keys == UnknownKeys::Refused);
    return reader.read_document(type, value);
}

Status detail::read_json(const Type& type, void* value, std::string_view text, Strictness strictness) {
    return JsonReader(Input(text), strictness).read_document(type, value);
}

Result<std::vector<Loss>> detail::salvage_json(const Type& type, void* value, std::string_view text) {
    return JsonReader(Input(text), Strictness::Salvaging).salvage_document(type, value, text);
}

Result<std::optional<Members>> json_members(std::string_view text) {
    try {
        return JsonReader(Input(text), Strictness::Strict).index_document(text);
    } catch (const ReadError& error) {
        return fail(error.what());
    }
}

Result<std::optional<std::vector<std::string_view>>> json_items(std::string_view text) {
    try {
        return JsonReader(Input(text), Strictness::Strict).index_list(text);
    } catch (const ReadError& error) {
        return fail(error.what());
    }
}

} // namespace korvel::records
